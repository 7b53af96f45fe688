/*
 * Hands out the lines of a stream or of a text as views into one buffer, without copying each
 * line. next() looks for a line feed in what is buffered and calls fill() for more when there is
 * none. A view from next() holds only until the next call, since fill() may move or replace the
 * buffer. Once a read has failed, next() returns false from then on and error() tells why.
 */
#include "cli/line_reader.h"

#include <cerrno>
#include <cstring>

namespace species_scores {

LineReader::LineReader(std::FILE* stream)
    : stream_(stream), buf_(std::make_unique<char[]>(block_size + 2)), capacity_(block_size)
{
    buf_[0] = '\0';
}

// The whole text is in the buffer from the start and ended_ is true, so fill() returns before it
// could touch the null stream_.
LineReader::LineReader(std::string_view text)
    : buf_(std::make_unique<char[]>(text.size() + 2)), capacity_(text.size()), end_(text.size()), ended_(true)
{
    text.copy(buf_.get(), text.size());
    buf_[end_] = '\0';
}

// Moves what is left to the front and reads another block behind it; a
// line longer than the buffer doubles it.
bool LineReader::fill()
{
    if (ended_)
        return false;
    const std::size_t left = end_ - begin_;
    if (begin_ > 0)
        std::memmove(buf_.get(), buf_.get() + begin_, left);
    begin_ = 0;
    end_ = left;
    if (end_ == capacity_) {
        auto bigger = std::make_unique<char[]>(2 * capacity_ + 2);
        std::memcpy(bigger.get(), buf_.get(), end_);
        buf_ = std::move(bigger);
        capacity_ *= 2;
    }
    // Cleared first, so that an errno left by an earlier call is not reported as this read's
    // error.
    errno = 0;
    const std::size_t got = std::fread(buf_.get() + end_, 1, capacity_ - end_, stream_);
    end_ += got;
    buf_[end_] = '\0';
    if (got == 0) {
        ended_ = true;
        if (std::ferror(stream_))
            error_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool LineReader::next(std::string_view& line)
{
    if (error_ != 0)
        return false;
    std::size_t searched = begin_;
    for (;;) {
        char* const base = buf_.get();
        const void* nl = std::memchr(base + searched, '\n', end_ - searched);
        std::size_t stop;
        if (nl != nullptr) {
            stop = static_cast<std::size_t>(static_cast<const char*>(nl) - base);
        } else {
            const std::size_t done = end_ - begin_;
            if (fill()) {
                // fill() has moved the unreturned characters to index 0. With 10 of them already
                // searched, the next search starts at index 10, not at the old position.
                searched = done;
                continue;
            }
            if (error_ != 0 || end_ == begin_)
                return false;
            // The last line has no line end: it gets one.
            stop = end_;
            base[end_ + 1] = '\0';
            ++end_;
        }
        std::size_t len = stop - begin_;
        if (len > 0 && base[stop - 1] == '\r') {
            --len;
            base[stop - 1] = '\n';
        }
        base[begin_ + len] = '\n';
        line = std::string_view(base + begin_, len);
        begin_ = stop + 1;
        ++line_number_;
        return true;
    }
}

} // namespace species_scores
