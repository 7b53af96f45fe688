/*
 * Hands out the lines of a stream or a text as views into one buffer that is used again and again.
 * next() looks for a line feed between begin_ and end_; when there is none it calls fill(), which
 * moves the unread part to the front and reads more behind it. A returned view therefore holds
 * only until the following call of next(). After a failed read next() returns false on every call,
 * and error() tells the reason.
 */
#include "table/line_reader.h"
#include "system/last_error.h"

#include <cerrno>
#include <cstring>

namespace species_scores {

// The two bytes past capacity_ leave room, even when the buffer is full, for the line feed given
// to a last line without one and for the zero after it.
LineReader::LineReader(std::FILE* stream, std::int64_t limit, std::int64_t lines_before)
    : stream_(stream), buf_(std::make_unique<char[]>(block_size + 2)), capacity_(block_size), limit_(limit),
      line_number_(lines_before)
{
    buf_[0] = '\0';
}

// ended_ is true from the start, so fill() returns at once and the null stream_ is never read.
LineReader::LineReader(std::string_view text)
    : buf_(std::make_unique<char[]>(text.size() + 2)), capacity_(text.size()), end_(text.size()), ended_(true),
      read_(static_cast<std::int64_t>(text.size()))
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
    discarded_ += static_cast<std::int64_t>(begin_);
    if (begin_ > 0)
        std::memmove(buf_.get(), buf_.get() + begin_, left);
    begin_ = 0;
    end_ = left;
    // Still full after the move means that one unfinished line takes all the room, so 65536 bytes
    // become 131072.
    if (end_ == capacity_) {
        auto bigger = std::make_unique<char[]>(2 * capacity_ + 2);
        std::memcpy(bigger.get(), buf_.get(), end_);
        buf_ = std::move(bigger);
        capacity_ *= 2;
    }
    std::size_t room = capacity_ - end_;
    // With a limit of 100000 and 65536 bytes read, at most 34464 more are asked for. At the limit
    // room is 0, which ends the input without touching the stream.
    if (limit_ >= 0 && static_cast<std::int64_t>(room) > limit_ - read_)
        room = static_cast<std::size_t>(limit_ - read_);
    errno = 0;
    const std::size_t got = room == 0 ? 0 : std::fread(buf_.get() + end_, 1, room, stream_);
    end_ += got;
    read_ += static_cast<std::int64_t>(got);
    buf_[end_] = '\0';
    if (got == 0) {
        ended_ = true;
        if (room != 0 && std::ferror(stream_))
            error_ = last_error_number();
        return false;
    }
    return true;
}

std::int64_t LineReader::offset() const
{
    // A last line without a line end was given one that the input lacks.
    const std::int64_t through = discarded_ + static_cast<std::int64_t>(begin_);
    // For the text "a\nb" begin_ stands at 4 after the second line, but only 3 bytes were read, so
    // the answer is 3.
    return through < read_ ? through : read_;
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
                // The bytes already searched now lie at the front of the buffer, so the search
                // goes on just behind them.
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
        // For "abc\r\n" the length falls from 4 to 3 and the CR becomes the line feed that must
        // follow the line.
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
