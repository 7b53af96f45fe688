#include "cli/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "system/last_error.h"
#include "system/signals.h"
#include "system/utf8_files.h"

namespace species_scores {

namespace {
Problem write_failed(const std::string& path, int error) { return file_failure(path, "write failed", error); }
Problem exists(const std::string& path) { return run_failure(path, "exists; use --force to replace it"); }
Problem cannot_create(const std::string& path, const std::error_code& error)
{
    return run_failure(path, "cannot create: " + error.message());
}
} // namespace

namespace fs = std::filesystem;

namespace {

// The file a name stands for: the end of its chain of symbolic links,
// which need not exist (a link to nothing names the file it would make),
// with the folders on the way resolved. Empty when the chain cannot be
// followed (a loop).
fs::path where_it_points(const fs::path& name)
{
    fs::path at = name;
    std::error_code error;
    for (int hop = 0; fs::is_symlink(fs::symlink_status(at, error)); ++hop) {
        const fs::path to = fs::read_symlink(at, error);
        if (error || hop == 40)
            return {};
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    const fs::path resolved = fs::weakly_canonical(fs::absolute(at, error), error);
    return error ? fs::path() : resolved;
}

} // namespace

std::optional<Problem> OutputFile::check(const std::string& path, bool force)
{
    if (path == "-")
        return std::nullopt;
    std::error_code error;
    const fs::file_type link = fs::symlink_status(path_of(path), error).type();
    if (error || link == fs::file_type::not_found)
        return std::nullopt;
    const fs::file_type kind = fs::status(path_of(path), error).type(); // not_found: a dangling link
    if (kind == fs::file_type::directory)
        return run_failure(path, "is a folder");
    if ((kind == fs::file_type::regular || kind == fs::file_type::not_found) && !force)
        return exists(path);
    return std::nullopt; // replaced with force, or written to directly
}

std::optional<Problem> OutputFile::check_distinct(std::span<const Named> outputs, std::size_t o,
                                                  std::span<const Named> inputs)
{
    const auto& [option, path] = outputs[o];
    for (const auto& [input_option, input] : inputs)
        if (!input->empty() && same_file(*path, *input))
            return bad_input(std::string(option) + " and " + input_option + " name the same file");
    for (std::size_t before = 0; before < o; ++before)
        if (!outputs[before].second->empty() && same_file(*path, *outputs[before].second))
            return bad_input(std::string(option) + " and " + outputs[before].first + " name the same file");
    return std::nullopt;
}

bool OutputFile::same_file(const std::string& a, const std::string& b)
{
    if (a == "-" || b == "-")
        return false;
    std::error_code error;
    const bool same = fs::equivalent(path_of(a), path_of(b), error);
    if (!error)
        return same;
    // One of them does not exist yet: the same folder and name, once a
    // link to nothing is followed to the file it would make.
    const fs::path x = where_it_points(path_of(a));
    return !x.empty() && x == where_it_points(path_of(b));
}

std::optional<Problem> OutputFile::open(const std::string& path, bool force)
{
    path_ = path;
    target_ = path;
    force_ = force;
    if (path == "-") {
        use_binary_mode(stdout);
        stream_ = stdout;
        return std::nullopt;
    }
    std::error_code error;
    const fs::file_type kind = fs::status(path_of(path), error).type();
    if (!error && kind != fs::file_type::regular && kind != fs::file_type::not_found) {
        direct_ = true;
        errno = 0;
        stream_ = open_temporary_file();
        if (stream_ == nullptr)
            return file_failure(path, "cannot create a temporary file", last_error_number());
        return std::nullopt;
    }
    // With force a link stays, and the file it points to is written.
    if (force && fs::is_symlink(fs::symlink_status(path_of(path), error))) {
        const std::u8string resolved = where_it_points(path_of(path)).u8string();
        if (!resolved.empty())
            target_.assign(resolved.begin(), resolved.end());
    }
    if (const std::error_code failure = staged_.create(target_, force_, stream_))
        return cannot_create(path, failure);
    return std::nullopt;
}

std::optional<Problem> OutputFile::place()
{
    if (!staged_.exists())
        return std::nullopt; // standard output, or written to directly
    // From the first move on the run has done its work.
    defer_stop_signals_until_exit();
    if (const std::error_code error = staged_.place(target_, force_)) {
        discard();
        return error == std::errc::file_exists ? exists(path_) : cannot_create(path_, error);
    }
    return std::nullopt;
}

void OutputFile::withdraw() { staged_.take_back(target_); }

void OutputFile::settle() { staged_.settle(); }

std::optional<Problem> OutputFile::deliver()
{
    if (!direct_ || stream_ == nullptr)
        return std::nullopt;
    std::FILE* held = stream_;
    stream_ = nullptr;
    errno = 0;
    std::FILE* out = open_file(path_, "wb");
    int error = out == nullptr ? last_error_number() : 0;
    if (out != nullptr) {
        std::rewind(held);
        // On the stack: with outputs placed, nothing may throw before the
        // run has settled them or taken them back.
        char block[16 * 1024];
        for (;;) {
            const std::size_t got = std::fread(block, 1, sizeof block, held);
            if (got == 0)
                break;
            errno = 0;
            if (std::fwrite(block, 1, got, out) != got) {
                error = last_error_number();
                break;
            }
        }
        errno = 0;
        if (std::fclose(out) != 0 && error == 0)
            error = last_error_number();
    }
    std::fclose(held);
    return error != 0 ? std::optional(write_failed(path_, error)) : std::nullopt;
}

void OutputFile::discard()
{
    if (stream_ != nullptr && stream_ != stdout)
        std::fclose(stream_);
    stream_ = nullptr;
    staged_.remove();
}

void OutputFile::write(std::string_view text)
{
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size() && write_error_ == 0)
        write_error_ = last_error_number();
}

std::optional<Problem> OutputFile::finish()
{
    int write_error = write_error_;
    std::FILE* stream = stream_;
    stream_ = nullptr;
    errno = 0;
    if (write_error == 0 && std::fflush(stream) != 0)
        write_error = last_error_number();
    if (stream == stdout)
        return write_error != 0 ? std::optional(write_failed("standard output", write_error)) : std::nullopt;
    if (direct_) {
        if (write_error != 0) {
            std::fclose(stream);
            return write_failed(path_, write_error);
        }
        stream_ = stream; // held until it is delivered
        return std::nullopt;
    }
    if (write_error == 0)
        write_error = store_file(stream).value();
    errno = 0;
    if (std::fclose(stream) != 0 && write_error == 0)
        write_error = last_error_number();
    if (write_error != 0) {
        discard();
        return write_failed(path_, write_error);
    }
    return std::nullopt;
}

} // namespace species_scores
