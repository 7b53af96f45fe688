/*
 * Reads one name, quoted or bare, with an optional repeat count before it. Leading digits are
 * gathered both as text and as a number, since only the character after them tells which they are:
 * 12abc is a name, while 3*abc is abc with a repeat of 3. The text grows in a fixed-width buffer
 * and reaches the caller's field only when a value is complete.
 */
#include "io/name_scan.h"

#include "io/char_class.h"

namespace species_scores {

namespace {

bool ends_unquoted(int c) { return is_separator(c) || c == CharSource::end_of_input; }

// The text of the value as it grows: only what the field can hold is kept.
class NameText {
public:
    void add(int c)
    {
        if (c == 0)
            cut_ = true;
        if (!cut_ && kept_ < NameField::width)
            field_.chars[kept_++] = static_cast<char>(c);
        // Counts dropped characters too, so a difference from kept_ shows that the latest one may
        // not be in the field.
        ++length_;
        last_ = c;
    }
    int last() const { return last_; }
    // A backslash before a line end inside quotes turns into a newline.
    void replace_last(char c)
    {
        // If the backslash was dropped, past the width or after a NUL, the last stored character
        // is a different one and must stay.
        if (static_cast<std::int64_t>(kept_) == length_ && kept_ > 0)
            field_.chars[kept_ - 1] = c;
        last_ = static_cast<unsigned char>(c);
    }
    const NameField& field() const { return field_; }

private:
    NameField field_;
    std::size_t kept_ = 0;
    std::int64_t length_ = 0;
    bool cut_ = false;
    int last_ = -1;
};

NameScan unquoted(CharSource& in, NameText& text, NameField& out)
{
    for (int c = in.peek(); !ends_unquoted(c); c = in.peek()) {
        text.add(c);
        in.advance();
    }
    out = text.field();
    return NameScan::value;
}

NameScan quoted(CharSource& in, NameField& out)
{
    const int quote = in.peek();
    in.advance();
    NameText text;
    for (;;) {
        const int c = in.peek();
        if (c == CharSource::end_of_input)
            return NameScan::ended_in_quote;
        in.advance();
        if (c == quote) {
            // A doubled quote stands for one: 'it''s' gives it's.
            if (in.peek() != quote)
                break;
            in.advance();
            text.add(c);
        } else if (c == '\n') {
            // Without a backslash before it, a line end adds nothing and the text continues on the
            // next line.
            if (text.last() == '\\')
                text.replace_last('\n');
        } else {
            text.add(c);
        }
    }
    out = text.field();
    return NameScan::value;
}

} // namespace

NameScan scan_name(CharSource& in, NameField& out, std::int64_t& repeat)
{
    repeat = 0;
    NameText text;
    int c = in.peek();
    if (is_digit(c)) {
        // Digits may be a repeat count, or the start of an unquoted value.
        std::int64_t r = 0;
        while (is_digit(c)) {
            text.add(c);
            r = r * 10 + (c - '0');
            if (r > repeat_bound)
                r = repeat_bound;
            in.advance();
            c = in.peek();
        }
        // A zero count is no count: 0*ab is read whole as a name.
        if (c != '*' || r == 0)
            return unquoted(in, text, out);
        repeat = r;
        in.advance();
        c = in.peek();
        if (ends_unquoted(c))
            return NameScan::null;
        // Drops the count's digits, which would otherwise begin the name.
        text = NameText{};
    }
    if (c == '\'' || c == '"')
        return quoted(in, out);
    return unquoted(in, text, out);
}

} // namespace species_scores
