// What storing an output takes on every system; the temporary file and
// the move into place are the system's own (output_file_posix.cpp,
// output_file_windows.cpp).
#include "cli/output_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "io/utf8_files.h"

namespace species_scores {

namespace {
std::string write_failed(const std::string& path, int error) { return path + ": write failed: " + std::strerror(error); }
} // namespace

std::optional<std::string> OutputFile::check(const std::string& path, bool force)
{
    if (path == "-")
        return std::nullopt;
    std::error_code error;
    const auto kind = std::filesystem::symlink_status(path_of(path), error).type();
    if (error || kind == std::filesystem::file_type::not_found)
        return std::nullopt;
    if (kind == std::filesystem::file_type::directory)
        return path + ": is a folder";
    if (!force)
        return path + ": exists; use --force to replace it";
    return std::nullopt;
}

void OutputFile::discard()
{
    if (stream_ != nullptr && stream_ != stdout)
        std::fclose(stream_);
    stream_ = nullptr;
    if (!temporary_.empty()) {
        remove_temporary();
        temporary_.clear();
    }
}

std::optional<std::string> OutputFile::commit(int write_error)
{
    if (auto failure = finish(write_error))
        return failure;
    return place();
}

std::optional<std::string> OutputFile::finish(int write_error)
{
    std::FILE* stream = stream_;
    stream_ = nullptr;
    errno = 0;
    if (write_error == 0 && std::fflush(stream) != 0)
        write_error = errno != 0 ? errno : EIO;
    if (stream == stdout)
        return write_error != 0 ? std::optional(write_failed("standard output", write_error)) : std::nullopt;
    if (write_error == 0)
        write_error = store(stream);
    errno = 0;
    if (std::fclose(stream) != 0 && write_error == 0)
        write_error = errno != 0 ? errno : EIO;
    if (write_error != 0) {
        discard();
        return write_failed(path_, write_error);
    }
    return std::nullopt;
}

} // namespace species_scores
