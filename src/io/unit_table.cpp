#include "io/unit_table.h"

#include <cerrno>
#include <filesystem>

#include "system/utf8_files.h"
#include "system/last_error.h"

namespace species_scores {

namespace {
IoError open_error(IoMessage message, int system_error = 0) { return {"open", message, system_error}; }
} // namespace

void UnitTable::connect_console(std::FILE* err, std::FILE* in, std::FILE* out)
{
    const std::pair<int, std::FILE*> consoles[] = {{standard_error, err}, {standard_input, in}, {standard_output, out}};
    for (const auto& [unit, stream] : consoles) {
        Unit& u = units_[static_cast<std::size_t>(unit)];
        u = Unit{};
        u.stream = stream;
    }
}

std::optional<IoError> UnitTable::connect(int unit, const NameField& field, FileStatus status)
{
    Unit& u = units_[static_cast<std::size_t>(unit)];
    if (u.stream != nullptr) {
        if (u.named && u.name == field.view())
            return std::nullopt;
        if (auto error = close(unit))
            return error;
    }
    const std::string_view name = field.trimmed();
    if (name.empty())
        return open_error(IoMessage::null_file_name);
    return open_named(u, name, status);
}

std::optional<IoError> UnitTable::open_named(Unit& u, std::string_view name, FileStatus status)
{
    const std::string path(name);
    std::FILE* stream = nullptr;
    errno = 0;
    std::error_code no_status;
    const auto kind = std::filesystem::status(path_of(path), no_status).type();
    bool regular = true;
    if (status == FileStatus::new_file) {
        // Anything of that name exists, a folder too: the existence test
        // comes first. Then an exclusive create: an existing file is never
        // emptied, even one that appears between the check and the open.
        std::error_code ignored;
        if (std::filesystem::symlink_status(path_of(path), ignored).type() != std::filesystem::file_type::not_found &&
            !ignored)
            return open_error(IoMessage::new_file_exists);
        stream = create_new_file(path);
        if (stream == nullptr && errno == EEXIST)
            return open_error(IoMessage::new_file_exists);
        if (stream == nullptr)
            return open_error(IoMessage::system, last_error_number());
    } else {
        // Reading and writing if allowed, else reading only; never a mode
        // that empties the file. A pipe, a FIFO or a device is opened for
        // reading only, so that its end is seen: as its own writer the
        // program would wait for it forever.
        regular = no_status || kind == std::filesystem::file_type::regular || kind == std::filesystem::file_type::not_found;
        stream = regular ? open_file(path, "r+") : nullptr;
        if (stream == nullptr) {
            errno = 0;
            stream = open_file(path, "r");
        }
        if (stream == nullptr)
            return open_error(IoMessage::system, last_error_number());
    }
    // Large blocks: a table or a score file is read or written in few calls.
    std::setvbuf(stream, nullptr, _IOFBF, 64 * 1024);
    u.stream = stream;
    u.named = true;
    u.regular = regular;
    u.name = path;
    u.input.reset();
    return std::nullopt;
}

std::optional<IoError> UnitTable::close(int unit)
{
    if (!connected(unit))
        return std::nullopt;
    Unit& u = units_[static_cast<std::size_t>(unit)];
    std::FILE* stream = u.stream;
    const bool named = u.named;
    u = Unit{};
    if (!named)
        return std::nullopt; // a console stream stays open
    errno = 0;
    if (std::fclose(stream) != 0)
        return IoError{"close", IoMessage::system, last_error_number()};
    return std::nullopt;
}

void UnitTable::close_all() noexcept
{
    for (int unit = 0; unit < unit_count; ++unit)
        (void)close(unit);
}

CharSource& UnitTable::input(int unit)
{
    Unit& u = units_[static_cast<std::size_t>(unit)];
    if (!u.input) {
        // A regular file in large blocks; the console, a pipe or a device a
        // line at a time, taking what each read gives and never waiting for
        // a block to fill.
        const auto refill = u.named && u.regular ? CharSource::Refill::blocks : CharSource::Refill::lines;
        u.input = std::make_unique<CharSource>(u.stream, refill);
    }
    return *u.input;
}

} // namespace species_scores
