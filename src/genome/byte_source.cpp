#include "genome/byte_source.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <zlib.h>

#include "system/last_error.h"
#include "system/utf8_files.h"

namespace species_scores {

namespace {

constexpr std::size_t input_block = std::size_t{1} << 16;

} // namespace

GenotypeProblem genotype_refusal(std::string file, std::string text)
{
    GenotypeProblem p;
    p.file = std::move(file);
    p.text = std::move(text);
    return p;
}

GenotypeProblem genotype_refusal_at(std::string file, std::int64_t line, std::string text)
{
    GenotypeProblem p = genotype_refusal(std::move(file), std::move(text));
    p.line = line;
    return p;
}

GenotypeProblem genotype_read_failure(const std::string& file, const std::string& what, int error_number)
{
    GenotypeProblem p = genotype_refusal(file, what + ": " + std::strerror(error_number));
    p.status = ExitStatus::run_failed;
    return p;
}

struct ByteSource::Inflater {
    z_stream z{};
    std::vector<unsigned char> input = std::vector<unsigned char>(input_block);
    std::int64_t consumed = 0; // compressed bytes handed to zlib before this block
    bool file_ended = false;
    bool member_ended = false; // the last member ended with the input
    ~Inflater() { inflateEnd(&z); }
};

ByteSource::~ByteSource()
{
    stream_.reset();
    if (file_ != nullptr)
        std::fclose(file_);
}

std::optional<GenotypeProblem> ByteSource::open(const std::string& path, const std::string& display_name,
                                                bool inflate_gzip, std::unique_ptr<ByteSource>& source)
{
    source.reset(new ByteSource);
    source->display_name_ = display_name;
    errno = 0;
    source->file_ = open_file(path, "rb");
    if (source->file_ == nullptr)
        return genotype_read_failure(display_name, "cannot open", last_error_number());
    if (!inflate_gzip)
        return std::nullopt;
    unsigned char magic[2] = {0, 0};
    const std::size_t got = std::fread(magic, 1, 2, source->file_);
    std::rewind(source->file_);
    if (got < 2 || magic[0] != 0x1f || magic[1] != 0x8b)
        return std::nullopt;
    auto inflater = std::make_unique<Inflater>();
    inflater->z.next_in = inflater->input.data();
    inflater->z.avail_in = 0;
    // 15 + 16: a gzip wrapper, the largest window.
    if (inflateInit2(&inflater->z, 15 + 16) != Z_OK) {
        GenotypeProblem p = genotype_refusal(display_name, "the decompressor cannot start");
        p.status = ExitStatus::run_failed;
        return p;
    }
    source->stream_ = std::move(inflater);
    return std::nullopt;
}

std::size_t ByteSource::read(char* out, std::size_t size)
{
    if (failure_ || size == 0)
        return 0;
    if (stream_)
        return read_compressed(out, size);
    errno = 0;
    const std::size_t got = std::fread(out, 1, size, file_);
    if (got == 0 && std::ferror(file_))
        failure_ = genotype_read_failure(display_name_, "cannot read", last_error_number());
    return got;
}

std::size_t ByteSource::fill_input()
{
    Inflater& s = *stream_;
    const std::size_t used = static_cast<std::size_t>(s.z.next_in - s.input.data());
    const std::size_t kept = s.z.avail_in;
    s.consumed += static_cast<std::int64_t>(used);
    if (kept > 0)
        std::memmove(s.input.data(), s.z.next_in, kept);
    errno = 0;
    const std::size_t got = std::fread(s.input.data() + kept, 1, s.input.size() - kept, file_);
    if (got == 0 && std::ferror(file_))
        failure_ = genotype_read_failure(display_name_, "cannot read", last_error_number());
    if (got == 0)
        s.file_ended = true;
    s.z.next_in = s.input.data();
    s.z.avail_in = static_cast<uInt>(kept + got);
    return got;
}

// Inflates member after member; a member cut short, or bytes after a
// member that begin no other, are refused at their compressed offset.
std::size_t ByteSource::read_compressed(char* out, std::size_t size)
{
    Inflater& s = *stream_;
    s.z.next_out = reinterpret_cast<unsigned char*>(out);
    s.z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, std::size_t{1} << 30));
    const uInt wanted = s.z.avail_out;
    auto at = [&] {
        return s.consumed + static_cast<std::int64_t>(s.z.next_in - s.input.data());
    };
    while (s.z.avail_out == wanted && !failure_) {
        if (s.z.avail_in == 0) {
            if (s.file_ended || fill_input() == 0) {
                if (!s.member_ended && !failure_) {
                    GenotypeProblem p = genotype_refusal(display_name_, "the compressed data ends early");
                    p.byte = at();
                    failure_ = p;
                }
                break;
            }
        }
        if (s.member_ended) {
            // Another member follows.
            if (inflateReset(&s.z) != Z_OK)
                break;
            s.member_ended = false;
        }
        const int status = inflate(&s.z, Z_NO_FLUSH);
        if (status == Z_STREAM_END) {
            s.member_ended = true;
        } else if (status != Z_OK && status != Z_BUF_ERROR) {
            GenotypeProblem p = genotype_refusal(
                display_name_, std::string("the compressed data is damaged") + (s.z.msg ? std::string(": ") + s.z.msg : ""));
            p.byte = at();
            failure_ = p;
        }
    }
    return wanted - s.z.avail_out;
}

bool LineSource::fill()
{
    if (ended_)
        return false;
    const std::size_t left = end_ - begin_;
    discarded_ += static_cast<std::int64_t>(begin_);
    if (begin_ > 0)
        std::memmove(buf_.data(), buf_.data() + begin_, left);
    begin_ = 0;
    end_ = left;
    if (end_ == buf_.size())
        buf_.resize(2 * buf_.size());
    const std::size_t got = bytes_.read(buf_.data() + end_, buf_.size() - end_);
    end_ += got;
    if (got == 0)
        ended_ = true;
    return got != 0;
}

bool LineSource::next(std::string_view& line)
{
    std::size_t searched = begin_;
    for (;;) {
        const void* nl = std::memchr(buf_.data() + searched, '\n', end_ - searched);
        if (nl != nullptr || (ended_ && begin_ < end_)) {
            const std::size_t stop = nl != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nl) - buf_.data()) : end_;
            std::size_t last = stop;
            if (last > begin_ && buf_[last - 1] == '\r')
                --last;
            line = std::string_view(buf_.data() + begin_, last - begin_);
            line_offset_ = discarded_ + static_cast<std::int64_t>(begin_);
            begin_ = nl != nullptr ? stop + 1 : end_;
            ++line_number_;
            return true;
        }
        if (ended_)
            return false;
        searched = end_ - begin_;
        fill();
    }
}

void split_blanks(std::string_view line, std::vector<std::string_view>& fields)
{
    fields.clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    while (i < n) {
        while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        const std::size_t start = i;
        while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
}

std::optional<std::int64_t> whole_number(std::string_view field)
{
    std::int64_t value = 0;
    const char* first = field.data();
    const char* last = field.data() + field.size();
    if (first != last && *first == '+')
        ++first;
    const auto result = std::from_chars(first, last, value);
    if (result.ec != std::errc{} || result.ptr != last || first == last)
        return std::nullopt;
    return value;
}

bool is_blank(std::string_view line)
{
    for (const char c : line)
        if (c != ' ' && c != '\t' && c != '\r')
            return false;
    return true;
}

std::optional<GenotypeProblem> count_lines(const std::string& path, const std::string& display_name,
                                           std::int64_t& lines, std::vector<LineStart>* starts)
{
    lines = 0;
    if (starts != nullptr)
        starts->clear();
    errno = 0;
    std::FILE* file = open_file(path, "rb");
    if (file == nullptr)
        return genotype_read_failure(display_name, "cannot open", last_error_number());
    std::vector<char> block(std::size_t{1} << 16);
    std::int64_t offset = 0, line_start = 0, number = 1;
    bool content = false;
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(block.data(), 1, block.size(), file);
        if (got == 0) {
            if (std::ferror(file)) {
                const int error = last_error_number();
                std::fclose(file);
                return genotype_read_failure(display_name, "cannot read", error);
            }
            break;
        }
        for (std::size_t i = 0; i < got; ++i) {
            const char c = block[i];
            if (c == '\n') {
                if (content) {
                    ++lines;
                    if (starts != nullptr)
                        starts->push_back({line_start, number});
                }
                content = false;
                ++number;
                line_start = offset + static_cast<std::int64_t>(i) + 1;
            } else if (c != ' ' && c != '\t' && c != '\r') {
                content = true;
            }
        }
        offset += static_cast<std::int64_t>(got);
    }
    if (content) {
        ++lines;
        if (starts != nullptr)
            starts->push_back({line_start, number});
    }
    std::fclose(file);
    return std::nullopt;
}

} // namespace species_scores
