/*
 * Supplies a file's bytes, inflated where asked, and cuts text into lines and fields. Opening a
 * source settles on plain reading, one zlib stream, or runs of bgzip blocks inflated in parallel,
 * and read hides that choice from its caller. The block path has the stream path prepared beside
 * it and hands over to it for good at the first block it cannot take. The first failure is kept in
 * the source and makes later reads return 0, so a return of 0 alone does not mean the end of the
 * file. LineSource draws on read through a buffer of its own, while count_lines goes through the
 * file by itself, without inflating.
 */
#include "genome/byte_source.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <zlib.h>

#include "system/large_files.h"
#include "system/last_error.h"
#include "system/parallel.h"
#include "system/utf8_files.h"

namespace species_scores {

namespace {

constexpr std::size_t input_block = std::size_t{1} << 16;

// A bgzip block inflates to at most 64 KiB and is at most 64 KiB itself.
constexpr std::size_t largest_block = std::size_t{1} << 16;
// The compressed bytes worth a thread of their own, and the most bytes a
// run of blocks may inflate to.
constexpr std::int64_t block_bytes_per_thread = std::int64_t{1} << 18;
// This is 32 MiB, or 512 blocks of the largest size.
constexpr std::size_t run_output_limit = std::size_t{1} << 25;

// Goes from the last byte down, so the result does not depend on the machine's byte order: 0x34
// 0x12 gives 0x1234. At most four bytes fit the result.
unsigned little_endian(const unsigned char* at, int bytes)
{
    unsigned value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

// The whole size of the bgzip block whose header begins at `head`, from
// its extra field BC (`have` bytes at hand): 0 where they begin no such
// header, or one whose size leaves no room for its header and trailer.
std::size_t block_size(const unsigned char* head, std::size_t have)
{
    // Eighteen bytes are the fixed gzip header, the length of the extra field and one subfield of
    // six bytes. Flag bit 4 says that an extra field is present.
    if (have < 18 || head[0] != 0x1f || head[1] != 0x8b || head[2] != 8 || (head[3] & 4) == 0)
        return 0;
    const std::size_t extra_end = 12 + little_endian(head + 10, 2);
    if (extra_end > have)
        return 0;
    // Each subfield is two identifying bytes, a two-byte length and its data; those other than BC
    // are stepped over.
    for (std::size_t at = 12; at + 4 <= extra_end;) {
        const std::size_t length = little_endian(head + at + 2, 2);
        if (head[at] == 'B' && head[at + 1] == 'C' && length == 2 && at + 6 <= extra_end) {
            // The field stores the size less one, so 27 means 28 bytes. With the extra field
            // ending at 18, the 8-byte trailer makes 26 the smallest size accepted.
            const std::size_t size = little_endian(head + at + 4, 2) + std::size_t{1};
            return size >= extra_end + 8 ? size : 0;
        }
        at += 4 + length;
    }
    return 0;
}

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

// Unlike a refusal of the file's content, this carries the status run_failed. The caller passes
// the error number in, so it must be taken before another call can change it.
GenotypeProblem genotype_read_failure(const std::string& file, const std::string& what, int error_number)
{
    GenotypeProblem p = genotype_refusal(file, what + ": " + std::strerror(error_number));
    p.status = ExitStatus::run_failed;
    return p;
}

struct ByteSource::Inflater {
    // Zeroed, so zlib uses its own allocator and inflateEnd does no harm where the start did not
    // succeed.
    z_stream z{};
    std::vector<unsigned char> input = std::vector<unsigned char>(input_block);
    std::int64_t consumed = 0; // compressed bytes handed to zlib before this block
    bool file_ended = false;
    bool member_ended = false; // the last member ended with the input
    ~Inflater() { inflateEnd(&z); }
};

// A run of bgzip's blocks at a time: read whole, cut apart by their
// sizes, inflated on several threads, each into its place in `output`.
struct ByteSource::Blocks {
    // Positions are offsets rather than pointers, so they stay valid when the output buffer grows.
    struct Block {
        std::size_t at = 0, size = 0; // in `input`
        std::size_t output_at = 0, output_size = 0;
    };
    int threads = 1;
    std::int64_t per_thread = block_bytes_per_thread;
    std::vector<unsigned char> input;
    std::int64_t input_offset = 0; // of input[0] in the file
    std::size_t held = 0; // bytes of input read
    std::size_t next = 0; // the first byte of input not yet inflated
    bool file_ended = false;
    std::vector<Block> run;
    std::vector<char> output;
    // The inflated bytes not yet handed out lie between these two.
    std::size_t output_at = 0, output_end = 0;
    // Once this is set, the output at hand is still given out first; then the block path is
    // dropped.
    std::optional<std::int64_t> stream_from; // where the blocks stop being whole
};

ByteSource::~ByteSource()
{
    blocks_.reset();
    stream_.reset();
    if (file_ != nullptr)
        std::fclose(file_);
}

std::optional<GenotypeProblem> ByteSource::open(const std::string& path, const std::string& display_name,
                                                bool inflate_gzip, std::unique_ptr<ByteSource>& source, int threads,
                                                std::int64_t bytes_per_thread)
{
    // The caller's pointer is set before the file is opened, so after a failure it holds a source
    // that must not be read from.
    source.reset(new ByteSource);
    source->display_name_ = display_name;
    errno = 0;
    source->file_ = open_file(path, "rb");
    if (source->file_ == nullptr)
        return genotype_read_failure(display_name, "cannot open", last_error_number());
    if (!inflate_gzip)
        return std::nullopt;
    unsigned char head[64] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, source->file_);
    std::rewind(source->file_);
    // The first two bytes decide, not the file's name: a file without the gzip mark is read as it
    // stands, from the start again after the rewind.
    if (got < 2 || head[0] != 0x1f || head[1] != 0x8b)
        return std::nullopt;
    // Only the first header is looked at here; the later ones are checked as each run is cut into
    // blocks.
    if (threads > 1 && block_size(head, got) != 0) {
        auto blocks = std::make_unique<Blocks>();
        blocks->threads = threads;
        if (bytes_per_thread > 0)
            blocks->per_thread = bytes_per_thread;
        // Room for a whole block past the run's bytes, wherever it ends.
        blocks->input.resize(static_cast<std::size_t>(threads * blocks->per_thread) + 2 * largest_block);
        source->blocks_ = std::move(blocks);
    }
    // Prepared for the block path too, because read_as_stream_from uses stream_ without creating
    // it.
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
    // Tested before stream_, since a source on the block path holds both.
    if (blocks_)
        return read_blocks(out, size);
    if (stream_)
        return read_compressed(out, size);
    errno = 0;
    const std::size_t got = std::fread(out, 1, size, file_);
    // The error is looked at only when nothing came, so bytes read before it still reach the
    // caller.
    if (got == 0 && std::ferror(file_))
        failure_ = genotype_read_failure(display_name_, "cannot read", last_error_number());
    return got;
}

// Moves the compressed bytes zlib has not taken to the front and reads more behind them. What zlib
// did take is added to consumed, so the offset in the file stays right when next_in goes back:
// with all 65536 bytes used, consumed grows by 65536 and the distance into the buffer falls to 0.
// It returns 0 both at the end and on an error; failure_ tells them apart.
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
    // zlib counts in a 32-bit type, so one call yields at most 1 GiB and a larger request gets a
    // short count.
    s.z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, std::size_t{1} << 30));
    const uInt wanted = s.z.avail_out;
    auto at = [&] {
        return s.consumed + static_cast<std::int64_t>(s.z.next_in - s.input.data());
    };
    // Goes on until at least one byte comes out, because a return of 0 would be taken for the end.
    // A member that inflates to nothing is passed over this way.
    while (s.z.avail_out == wanted && !failure_) {
        if (s.z.avail_in == 0) {
            if (s.file_ended || fill_input() == 0) {
                // The input may end only directly after a whole member.
                if (!s.member_ended && !failure_) {
                    GenotypeProblem p = genotype_refusal(display_name_, "the compressed data ends early");
                    p.byte = at();
                    failure_ = p;
                }
                break;
            }
        }
        // The reset waits until more input is known to be there. Done as soon as a member ended,
        // it would clear member_ended and make a complete file look cut short.
        if (s.member_ended) {
            // Another member follows.
            if (inflateReset(&s.z) != Z_OK)
                break;
            s.member_ended = false;
        }
        // Z_BUF_ERROR says only that no progress was possible with the bytes at hand, so the loop
        // goes round for more input.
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
    // Bytes inflated before a failure in this same call are still returned; the next read gives 0.
    return wanted - s.z.avail_out;
}

std::size_t ByteSource::read_blocks(char* out, std::size_t size)
{
    for (;;) {
        Blocks& b = *blocks_;
        // Comes before the test of stream_from, since the run that sets it may have whole blocks
        // ahead of the one that stopped it.
        if (b.output_at < b.output_end) {
            const std::size_t n = std::min(size, b.output_end - b.output_at);
            std::memcpy(out, b.output.data() + b.output_at, n);
            b.output_at += n;
            return n;
        }
        if (b.stream_from) {
            // This call destroys the Blocks object, so b must not be used after it.
            read_as_stream_from(*b.stream_from);
            return failure_ ? 0 : read_compressed(out, size);
        }
        // A run of empty blocks leaves no output but returns true, and the loop takes the next
        // run.
        if (!inflate_blocks())
            return 0;
    }
}

// 1. The bytes not yet inflated moved to the front, the input filled
// behind them; 2. the whole blocks at hand taken, up to a run's share;
// 3. each inflated on its own. The run stops at the first block that is
// not whole or does not inflate to what its trailer says: the stream
// inflater reads on from there. False at the end of the file, or on a
// read failure.
bool ByteSource::inflate_blocks()
{
    Blocks& b = *blocks_;
    // The start of input is thereby a block boundary again, and input_offset advances by the same
    // amount to remain its place in the file.
    std::memmove(b.input.data(), b.input.data() + b.next, b.held - b.next);
    b.input_offset += static_cast<std::int64_t>(b.next);
    b.held -= b.next;
    b.next = 0;
    // Filled to the brim unless the file ends, so a block that reaches past the held bytes later
    // on is one the file cuts short.
    while (!b.file_ended && b.held < b.input.size()) {
        errno = 0;
        const std::size_t got = std::fread(b.input.data() + b.held, 1, b.input.size() - b.held, file_);
        if (got == 0 && std::ferror(file_)) {
            failure_ = genotype_read_failure(display_name_, "cannot read", last_error_number());
            return false;
        }
        b.file_ended = got == 0;
        b.held += got;
    }
    if (b.held == 0)
        return false;

    b.run.clear();
    // The limit applies to where a block starts, not where it ends. With 4 threads of 256 KiB the
    // share is 1 MiB; a block starting just below that may end almost 64 KiB beyond, which the
    // extra room in input covers.
    const auto share = static_cast<std::size_t>(b.threads * b.per_thread);
    std::size_t at = 0, inflated = 0;
    while (at < b.held && at < share) {
        const std::size_t size = block_size(b.input.data() + at, b.held - at);
        if (size == 0 || size > b.held - at)
            break;
        // The last four bytes of a gzip trailer give the inflated size. It is needed beforehand,
        // to give each block its place in output.
        const std::size_t output_size = little_endian(b.input.data() + at + size - 4, 4);
        if (output_size > largest_block)
            break;
        if (!b.run.empty() && inflated + output_size > run_output_limit)
            break;
        b.run.push_back({at, size, inflated, output_size});
        inflated += output_size;
        at += size;
    }
    // Not even the first block can be taken. As next is 0 here, input_offset is that block's own
    // position, and returning true lets read_blocks see stream_from.
    if (b.run.empty()) {
        b.stream_from = b.input_offset;
        return true;
    }
    // Grown before the threads start, as a resize would move the memory they write to.
    if (b.output.size() < inflated)
        b.output.resize(inflated);

    const auto count = static_cast<std::int64_t>(b.run.size());
    // One char for each block, not vector<bool>, whose packed bits could not be set by several
    // threads at once.
    std::vector<char> whole(b.run.size(), 0);
    const int threads = threads_for(static_cast<std::int64_t>(at), b.threads, b.per_thread);
    split_range(count, threads, 1, [&](std::int64_t first, std::int64_t last) {
        z_stream z{};
        // 15 + 16: a gzip wrapper, the largest window. A block that cannot be
        // inflated here is left to the stream inflater.
        if (inflateInit2(&z, 15 + 16) != Z_OK)
            return;
        for (auto i = static_cast<std::size_t>(first); i < static_cast<std::size_t>(last); ++i) {
            const Blocks::Block& block = b.run[i];
            if (inflateReset(&z) != Z_OK)
                break;
            z.next_in = b.input.data() + block.at;
            z.avail_in = static_cast<uInt>(block.size);
            z.next_out = reinterpret_cast<unsigned char*>(b.output.data() + block.output_at);
            z.avail_out = static_cast<uInt>(block.output_size);
            // zlib reports the end only after the trailer's checksum and length agree. Input left
            // over means the header gave a wrong size, and room left over a wrong output size.
            if (inflate(&z, Z_FINISH) != Z_STREAM_END || z.avail_in != 0 || z.avail_out != 0)
                break;
            whole[i] = 1;
        }
        inflateEnd(&z);
    });
    // Bytes must be handed out in file order, so blocks after the first bad one are dropped even
    // if they inflated. With whole at 1, 1, 0, 1, good is 2: output ends where the third block's
    // would begin, and the stream inflater reads on from the third block.
    const auto good = static_cast<std::size_t>(std::find(whole.begin(), whole.end(), 0) - whole.begin());
    b.output_at = 0;
    b.output_end = good < b.run.size() ? b.run[good].output_at : inflated;
    b.next = good < b.run.size() ? b.run[good].at : at;
    if (good < b.run.size())
        b.stream_from = b.input_offset + static_cast<std::int64_t>(b.next);
    return true;
}

// From a block boundary on, the file is one stream, as it would be read
// from the start.
void ByteSource::read_as_stream_from(std::int64_t offset)
{
    // With blocks_ gone, later calls of read take the stream path.
    blocks_.reset();
    errno = 0;
    if (!seek_to(file_, offset)) {
        failure_ = genotype_read_failure(display_name_, "cannot read", last_error_number());
        return;
    }
    Inflater& s = *stream_;
    // Counting from the block's offset keeps the positions in failure messages relative to the
    // start of the file.
    s.consumed = offset;
    s.z.next_in = s.input.data();
    s.z.avail_in = 0;
}

// Drops the lines already given out, moves the unfinished one to the front and reads behind it.
// The move invalidates views handed out earlier, and discarded_ takes up the shift so that line
// offsets stay true.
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
    // A line that fills the whole buffer doubles it, so line length is bounded only by memory.
    if (end_ == buf_.size())
        buf_.resize(2 * buf_.size());
    const std::size_t got = bytes_.read(buf_.data() + end_, buf_.size() - end_);
    end_ += got;
    // A read failure sets this too, and next then gives out what is left as a last line.
    if (got == 0)
        ended_ = true;
    return got != 0;
}

// The view points into the buffer and holds only until the next call. A last line without a line
// end is still given, and one carriage return before the line end is cut off.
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
        // Taken before fill moves the unread bytes to the front, where their count is the index of
        // the first new byte. With begin_ at 100 and end_ at 150 the search resumes at 50, and
        // nothing is searched twice.
        searched = end_ - begin_;
        fill();
    }
}

// Neighbouring blanks act as one separator, so no field is empty. The fields are views into line
// and live no longer than its text.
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
    // from_chars does not accept a leading plus, so it is stepped over here.
    if (first != last && *first == '+')
        ++first;
    const auto result = std::from_chars(first, last, value);
    // The whole field has to be used up: "+12" gives 12, while "12.0", an empty field and a number
    // beyond 64 bits give nothing.
    if (result.ec != std::errc{} || result.ptr != last || first == last)
        return std::nullopt;
    return value;
}

// Uses the same three characters as split_blanks, so a line is blank exactly when it would give no
// fields. An empty line is blank.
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
    // Kept from one block to the next, since a line may lie across the boundary.
    bool content = false;
    for (;;) {
        errno = 0;
        const std::size_t got = std::fread(block.data(), 1, block.size(), file);
        if (got == 0) {
            if (std::ferror(file)) {
                // Saved before fclose, which may change the error number.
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
    // A last line without a line end is counted here.
    if (content) {
        ++lines;
        if (starts != nullptr)
            starts->push_back({line_start, number});
    }
    std::fclose(file);
    return std::nullopt;
}

} // namespace species_scores
