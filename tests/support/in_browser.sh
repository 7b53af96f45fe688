# Loads page.html of the current folder in headless Chromium, prints the
# line the page's script leaves in <pre id="result">, and succeeds when it
# holds the expected text.
in_browser() { # expected result
  timeout 120 chromium --headless --no-sandbox --disable-gpu --user-data-dir="$PWD/profile" \
    --window-size=800,800 --dump-dom "file://$PWD/page.html" > dom.html 2> chromium.log || {
    tail -n 20 chromium.log
    echo "chromium failed"
    return 1
  }
  sed -n '/<pre id="result">/,/<\/pre>/{p;/<\/pre>/q}' dom.html | sed 's/<[^>]*>//g'
  grep -q "$1" dom.html
}
