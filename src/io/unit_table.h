// The numbered units 0 to 99: which stream each is connected to, under
// which name, and the connecting and closing of named files.
#pragma once

#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "io/char_source.h"
#include "io/io_error.h"
#include "io/name_field.h"

namespace species_scores {

enum class FileStatus { old_file, new_file };

class UnitTable {
public:
    static constexpr int unit_count = 100;
    static constexpr int standard_error = 0;
    static constexpr int standard_input = 5;
    static constexpr int standard_output = 6;
    static constexpr int species_file = 7;
    static constexpr int fitted_file = 8;
    static constexpr int score_file = 9;

    UnitTable() = default;
    UnitTable(const UnitTable&) = delete;
    UnitTable& operator=(const UnitTable&) = delete;
    ~UnitTable() { close_all(); }

    // Connects 0, 5 and 6 to the console streams, without names.
    void connect_console(std::FILE* err, std::FILE* in, std::FILE* out);

    // Connects a unit to the file named by the field (trailing blanks
    // dropped). A unit already connected under exactly the 79 characters of
    // the field stays as it is, position included; otherwise it is closed
    // and connected afresh at the beginning of the file.
    std::optional<IoError> connect(int unit, const NameField& field, FileStatus status);

    // Closes a unit with the default disposition: the file stays on disk.
    // The error is that of storing what was still buffered.
    std::optional<IoError> close(int unit);
    // Closes every unit, ignoring failures (the run is ending anyway).
    void close_all() noexcept;

    bool connected(int unit) const { return valid(unit) && units_[static_cast<std::size_t>(unit)].stream != nullptr; }
    bool named(int unit) const { return connected(unit) && units_[static_cast<std::size_t>(unit)].named; }
    const std::string& name(int unit) const { return units_[static_cast<std::size_t>(unit)].name; }
    std::FILE* stream(int unit) const { return units_[static_cast<std::size_t>(unit)].stream; }
    // The character source of a connected unit, made at its first read.
    CharSource& input(int unit);

private:
    struct Unit {
        std::FILE* stream = nullptr;
        bool named = false;
        bool regular = true; // a regular file, read in blocks
        std::string name;
        std::unique_ptr<CharSource> input;
    };
    static bool valid(int unit) { return unit >= 0 && unit < unit_count; }
    std::optional<IoError> open_named(Unit& u, std::string_view name, FileStatus status);

    std::array<Unit, unit_count> units_;
};

} // namespace species_scores
