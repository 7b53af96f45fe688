/*
 * Turns a table's bytes into UTF-8 in one pass, block by block. copy_converted sends each block
 * through a Utf16Decoder, when a byte-order mark calls for one, and then through LineEnds, which
 * writes the result. Both stages carry state from block to block, so a character or a CR LF pair
 * may be split between reads, and both must be asked at the end whether anything is left over.
 */
#include "table/table_text_form.h"
#include "system/last_error.h"

#include <cerrno>
#include <cstdint>
#include <vector>

namespace species_scores {

namespace {

enum class Encoding { utf8, utf16le, utf16be };

// UTF-16 is recognised by its byte-order mark alone; a head shorter than two bytes counts as
// UTF-8.
Encoding encoding_of(std::string_view head)
{
    if (head.size() >= 2 && head[0] == '\xFF' && head[1] == '\xFE')
        return Encoding::utf16le;
    if (head.size() >= 2 && head[0] == '\xFE' && head[1] == '\xFF')
        return Encoding::utf16be;
    return Encoding::utf8;
}

// Whether the first line end of a UTF-8 text is a CR alone.
bool lone_cr_first(std::string_view text)
{
    // A CR as the last byte does not count, because an LF may follow it in the next block: "a\rb"
    // gives true, "a\r\nb" and "a\r" give false.
    const std::size_t end = text.find_first_of("\r\n");
    return end != std::string_view::npos && text[end] == '\r' && end + 1 < text.size() && text[end + 1] != '\n';
}

// The last stage: line ends folded when the first one is a lone CR, the
// bytes written out.
class LineEnds {
public:
    explicit LineEnds(std::FILE* out) : out_(out) {}
    bool put(std::string_view text)
    {
        // Text is held back until its first line end can be judged; a CR at the very end waits for
        // the next byte. The wait is bounded: at 1 MiB without a decision the text goes out
        // unchanged.
        if (mode_ == Mode::unknown) {
            decided_.append(text);
            const std::size_t end = decided_.find_first_of("\r\n");
            if (end == std::string::npos || (decided_[end] == '\r' && end + 1 == decided_.size()))
                return decided_.size() < (std::size_t{1} << 20) || flush_undecided(Mode::keep);
            return flush_undecided(lone_cr_first(decided_) ? Mode::fold : Mode::keep);
        }
        return write(text);
    }
    // Call once after the last put(): it writes text still undecided, and gives a final folded CR
    // its LF.
    bool end()
    {
        if (mode_ == Mode::unknown && !flush_undecided(Mode::keep))
            return false;
        if (pending_cr_ && !emit("\n"))
            return false;
        pending_cr_ = false;
        return true;
    }
    std::int64_t lines() const { return lines_; }

private:
    enum class Mode { unknown, keep, fold };
    bool flush_undecided(Mode mode)
    {
        // Set before write(), which chooses between copying and folding by the mode.
        mode_ = mode;
        std::string text;
        text.swap(decided_);
        return write(text);
    }
    bool write(std::string_view text)
    {
        if (mode_ == Mode::keep)
            return emit(text);
        std::string folded;
        folded.reserve(text.size() + 1);
        // A CR is held until the next character shows what it was. Before an LF it is dropped,
        // otherwise it becomes an LF, so "a\rb\r\nc" comes out as "a\nb\nc".
        for (const char c : text) {
            if (pending_cr_ && c != '\n')
                folded += '\n';
            pending_cr_ = c == '\r';
            if (!pending_cr_)
                folded += c;
        }
        return emit(folded);
    }
    bool emit(std::string_view text)
    {
        for (const char c : text)
            lines_ += c == '\n' ? 1 : 0;
        return std::fwrite(text.data(), 1, text.size(), out_) == text.size();
    }

    std::FILE* out_;
    Mode mode_ = Mode::unknown;
    std::string decided_;
    bool pending_cr_ = false;
    std::int64_t lines_ = 0;
};

void append_utf8(std::string& out, std::uint32_t code)
{
    // For example, 0xE9 takes the two-byte branch: 0xC0 | 3 and 0x80 | 0x29 give C3 A9.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// UTF-16 code units into UTF-8, across blocks.
class Utf16Decoder {
public:
    explicit Utf16Decoder(bool little) : little_(little) {}
    // False, with the failure's text, for a unit that is not UTF-16.
    bool decode(std::string_view bytes, std::string& out, std::string& what)
    {
        for (const char b : bytes) {
            if (!have_byte_) {
                byte_ = static_cast<unsigned char>(b);
                have_byte_ = true;
                continue;
            }
            have_byte_ = false;
            const std::uint32_t first = byte_, second = static_cast<unsigned char>(b);
            const std::uint32_t unit = little_ ? (first | (second << 8)) : ((first << 8) | second);
            // 0 can stand for "no high surrogate waiting", as a real one is at least 0xD800. The
            // units D83D DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (high_ != 0) {
                if (unit < 0xDC00 || unit > 0xDFFF) {
                    what = "not UTF-16 text (a lone surrogate)";
                    return false;
                }
                append_utf8(out, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
                high_ = 0;
            } else if (unit >= 0xD800 && unit <= 0xDBFF) {
                high_ = unit;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                what = "not UTF-16 text (a lone surrogate)";
                return false;
            } else {
                append_utf8(out, unit);
            }
        }
        return true;
    }
    // To be asked after the last block: half a unit or an unpaired high surrogate is an error only
    // once no more bytes can come.
    bool complete(std::string& what) const
    {
        if (have_byte_ || high_ != 0) {
            what = "not UTF-16 text (it ends inside a character)";
            return false;
        }
        return true;
    }

private:
    bool little_;
    bool have_byte_ = false;
    unsigned char byte_ = 0;
    std::uint32_t high_ = 0;
};

} // namespace

bool needs_conversion(std::string_view head)
{
    return encoding_of(head) != Encoding::utf8 || lone_cr_first(head);
}

std::optional<ConversionFailure> copy_converted(std::string_view head, std::FILE* in, std::FILE* out)
{
    const Encoding encoding = encoding_of(head);
    std::optional<Utf16Decoder> decoder;
    if (encoding != Encoding::utf8) {
        decoder.emplace(encoding == Encoding::utf16le);
        head.remove_prefix(2); // the byte-order mark
    }
    LineEnds lines(out);
    std::string text;
    auto pass = [&](std::string_view bytes) -> std::optional<ConversionFailure> {
        if (!decoder) {
            if (!lines.put(bytes))
                return ConversionFailure{last_error_number(), {}, 0};
            return std::nullopt;
        }
        text.clear();
        std::string what;
        const bool decoded = decoder->decode(bytes, text, what);
        // Text decoded ahead of a bad unit is put first, because lines() counts only the LFs
        // already written and the failure's line is taken from it.
        if (!lines.put(text))
            return ConversionFailure{last_error_number(), {}, 0};
        if (!decoded)
            return ConversionFailure{0, what, lines.lines() + 1};
        return std::nullopt;
    };
    errno = 0;
    if (auto failure = pass(head))
        return failure;
    std::vector<char> block(64 * 1024);
    for (;;) {
        // Cleared so that a value left by an earlier call is not taken for this read's error.
        errno = 0;
        const std::size_t got = std::fread(block.data(), 1, block.size(), in);
        if (got == 0)
            break;
        if (auto failure = pass(std::string_view(block.data(), got)))
            return failure;
    }
    // A count of 0 means either the end or a failed read; only ferror() tells them apart.
    if (std::ferror(in))
        return ConversionFailure{last_error_number(), {}, 0};
    std::string what;
    if (decoder && !decoder->complete(what))
        return ConversionFailure{0, what, lines.lines() + 1};
    // end() may still write, so the flush comes after it; the flush also brings out write errors
    // that buffering had delayed.
    if (!lines.end() || std::fflush(out) != 0)
        return ConversionFailure{last_error_number(), {}, 0};
    return std::nullopt;
}

} // namespace species_scores
