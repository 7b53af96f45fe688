// libFuzzer target for the labelled table reader. The first byte picks
// the settings (separator, decimal mark, header, site names, or an
// explanatory table whose cells are all kept) and the
// chunk size; the rest is the table. Reading it in one thread from memory,
// the same with every record on the general road, and in chunks over two
// threads from a file must give the same table or the same first failure,
// and never anything undefined.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "table/chunked_table.h"
#include "table/labelled_table.h"
#include "table/line_reader.h"
#include "table/table_text_form.h"

namespace {

using namespace species_scores;

constexpr std::int32_t room = 64;

TableSettings settings_of(std::uint8_t pick)
{
    TableSettings s;
    s.role = "species";
    switch (pick & 7) {
    case 1: s.separator = Separator::tab; break;
    case 2: s.separator = Separator::semicolon; break;
    case 3: s.separator = Separator::comma; break;
    case 4: s.separator = Separator::blanks; break;
    default: break;
    }
    if (pick & 8)
        s.decimal = (pick & 16) ? DecimalMark::comma : DecimalMark::point;
    if ((pick & 96) == 32)
        s.header = (pick & 128) != 0;
    if ((pick & 96) == 64)
        s.site_names = (pick & 128) != 0;
    // An explanatory table: every cell kept, texts among them.
    if ((pick & 96) == 96) {
        s.role = "env";
        s.keep_cells = true;
    }
    return s;
}

bool same_cells(const std::vector<KeptCell>& a, const std::vector<KeptCell>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || std::memcmp(&a[i].value, &b[i].value, sizeof(double)) != 0 ||
            a[i].text != b[i].text || a[i].line != b[i].line || a[i].column != b[i].column)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const TableSettings settings = settings_of(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    std::vector<double> whole(static_cast<std::size_t>(room) * room, 0.0);
    LabelledTable want;
    LineReader lines(text);
    const auto want_failure =
        read_labelled_table(lines, "t", settings, NumberDestination{whole.data(), room, room, room}, want);

    // Records of plain decimals go a short road: the general road must read the same.
    {
        TableSettings general = settings;
        general.plain_road = false;
        std::vector<double> general_mat(static_cast<std::size_t>(room) * room, 0.0);
        LabelledTable general_table;
        LineReader general_lines(text);
        const auto general_failure = read_labelled_table(
            general_lines, "t", general, NumberDestination{general_mat.data(), room, room, room}, general_table);
        if (want_failure.has_value() != general_failure.has_value())
            std::abort();
        if (want_failure && want_failure->message() != general_failure->message())
            std::abort();
        if (!want_failure && (want.rows != general_table.rows || want.site_names != general_table.site_names ||
                              want.first_column != general_table.first_column ||
                              want.site_lines != general_table.site_lines || want.decimal != general_table.decimal ||
                              std::memcmp(whole.data(), general_mat.data(), whole.size() * sizeof(double)) != 0))
            std::abort();
    }

    // A text the file road converts first (UTF-16, lone CRs) reads otherwise.
    if (needs_conversion(text.substr(0, 64 * 1024)))
        return 0;
    char name[] = "/tmp/table-fuzz-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        return 0;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written) {
        ChunkedTable table;
        auto got_failure = table.survey(name, "t", settings, ReadPlan{2, 1 + (data[0] % 13)});
        std::vector<double> chunked;
        LabelledTable got;
        if (!got_failure && (table.rows() > room || table.columns() > room))
            got_failure = run_failure({}, "beyond");
        if (!got_failure) {
            chunked.assign(static_cast<std::size_t>(room) * room, 0.0);
            got_failure = table.read(chunked.data(), room, got);
        }
        // Where the one-thread reading ran out of room, the two cannot be compared.
        const bool comparable = !(want_failure && want_failure->status == ExitStatus::run_failed) &&
                                !(got_failure && got_failure->status == ExitStatus::run_failed);
        if (comparable) {
            if (want_failure.has_value() != got_failure.has_value())
                std::abort();
            if (want_failure && want_failure->message() != got_failure->message())
                std::abort();
            if (!want_failure && (want.rows != got.rows || want.columns != got.columns ||
                                  want.site_names != got.site_names || want.column_names != got.column_names ||
                                  !same_cells(want.cells, got.cells) ||
                                  std::memcmp(whole.data(), chunked.data(), whole.size() * sizeof(double)) != 0))
                std::abort();
        }
    }
    ::unlink(name);
    return 0;
}
