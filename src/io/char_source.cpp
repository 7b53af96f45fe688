/*
 * Feeds characters to a reader from a string or a stream, with each block's CR LF pairs folded to
 * LF before anything is seen. A string is folded whole in the constructor, while a stream is read
 * block by block when peek() finds the buffer used up and calls refill(). A CR at the end of a
 * block is held back until the next block shows what follows it. The skipping methods work on top
 * of that buffer.
 */
#include "io/char_source.h"

#include <cerrno>
#include <cstring>

#include "io/char_class.h"
#include "system/last_error.h"

namespace species_scores {

namespace {

// Folds every CR LF pair of a block into LF; gives the new length. Most
// blocks have no CR.
std::size_t fold_crlf(char* buf, std::size_t len)
{
    const char* first_cr = static_cast<const char*>(std::memchr(buf, '\r', len));
    if (first_cr == nullptr)
        return len;
    // Everything before the first CR is already in place. From there the block is compacted within
    // itself, as out never passes i: "a\r\nb" becomes "a\nb", length 3. A CR without a line feed
    // after it is kept.
    std::size_t out = static_cast<std::size_t>(first_cr - buf);
    for (std::size_t i = out; i < len; ++i) {
        if (buf[i] == '\r' && i + 1 < len && buf[i + 1] == '\n')
            continue;
        buf[out++] = buf[i];
    }
    return out;
}

} // namespace

CharSource::CharSource(std::string_view text)
{
    // A string is normalised once, like a single block that is the whole input.
    storage_ = std::make_unique<char[]>(text.size() + slack);
    text.copy(storage_.get(), text.size());
    buf_ = storage_.get();
    len_ = fold_crlf(storage_.get(), text.size());
    storage_[len_] = '\0';
    ended_ = true;
}

CharSource::CharSource(std::FILE* stream, Refill refill)
    : stream_(stream), mode_(refill), storage_(std::make_unique<char[]>(block_size + slack))
{
    buf_ = storage_.get();
}

std::size_t CharSource::fill_from_stream(std::size_t from)
{
    char* buf = storage_.get();
    std::size_t got = from;
    // In block mode a short count from fread means the end or an error. In line mode reading stops
    // after a line feed, or when the block is full, and a longer line goes on in the next refill.
    if (mode_ == Refill::blocks) {
        got += std::fread(buf + from, 1, block_size - from, stream_);
        if (got < block_size)
            ended_ = true;
    } else {
        while (got < block_size) {
            const int c = std::getc(stream_);
            if (c == EOF) {
                ended_ = true;
                break;
            }
            buf[got++] = static_cast<char>(c);
            if (c == '\n')
                break;
        }
    }
    if (ended_ && std::ferror(stream_))
        error_ = last_error_number();
    return got;
}

int CharSource::refill()
{
    if (stream_ == nullptr || (ended_ && !held_cr_)) {
        pos_ = len_;
        end_seen_ = true;
        return end_of_input;
    }
    char* buf = storage_.get();
    std::size_t from = 0;
    if (held_cr_) {
        buf[0] = '\r';
        from = 1;
        held_cr_ = false;
    }
    // Cleared first, so that an error number left by an earlier call is not taken for this
    // stream's.
    errno = 0;
    const std::size_t filled = ended_ ? from : fill_from_stream(from);
    std::size_t got = fold_crlf(buf, filled);
    // A CR that ends the block may be the first half of a pair.
    if (got > 0 && buf[got - 1] == '\r' && !ended_) {
        held_cr_ = true;
        --got;
    }
    // There is room for the NUL even after a full block, thanks to the slack.
    buf[got] = '\0';
    pos_ = 0;
    len_ = got;
    // Nothing was read, which happens only at the end of the stream, so the second call takes the
    // end branch above.
    if (len_ == 0)
        return refill();
    return static_cast<unsigned char>(buf_[0]);
}

void CharSource::skip_line()
{
    for (;;) {
        const std::string_view rest = buffered();
        // The buffer is used up but the line may go on, so peek() is called to refill it.
        if (rest.empty()) {
            if (peek() == end_of_input)
                return;
            continue;
        }
        const void* nl = std::memchr(rest.data(), '\n', rest.size());
        if (nl != nullptr) {
            advance_by(static_cast<std::size_t>(static_cast<const char*>(nl) - rest.data()) + 1);
            return;
        }
        advance_by(rest.size());
    }
}

int CharSource::skip_blanks()
{
    int c = peek();
    while (is_blank(c)) {
        advance();
        c = peek();
    }
    return c;
}

} // namespace species_scores
