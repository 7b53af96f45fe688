/*
 * Turns the kept cells of a labelled table into one typed column per variable, texts for a factor
 * and values for a numeric one. Site names held in the first column have to be taken out before
 * the names or columns are asked for, because that step renumbers the columns: without a header,
 * the former V2 becomes V1. The names given by --factor and --numeric are matched against these
 * same names, and the first fault ends the conversion with its message.
 */
#include "table/explanatory_table.h"

#include <algorithm>
#include <cstddef>

namespace species_scores {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

const KeptCell& cell_at(const LabelledTable& env, std::size_t row, std::size_t column)
{
    // Cells lie row by row: in a table of 3 columns, row 2, column 1 (both from 0) is cell 2 * 3 +
    // 1 = 7.
    return env.cells[row * static_cast<std::size_t>(env.columns) + column];
}

std::string name_of(const LabelledTable& env, std::size_t column)
{
    if (column < env.column_names.size())
        return env.column_names[column];
    return std::string("V").append(std::to_string(column + 1)); // as R names them
}

} // namespace

std::vector<std::string> explanatory_names(const LabelledTable& env)
{
    std::vector<std::string> names;
    for (std::size_t c = 0; c < static_cast<std::size_t>(env.columns); ++c)
        names.push_back(name_of(env, c));
    return names;
}

void take_site_names_from_first_column(LabelledTable& env, const std::vector<std::string>& species_sites)
{
    if (!env.site_names.empty() || env.columns < 1 || species_sites.size() != static_cast<std::size_t>(env.rows))
        return;
    // Every row is compared before anything is changed, so one differing name or gap leaves the
    // table as it was.
    for (std::size_t r = 0; r < species_sites.size(); ++r)
        if (cell_at(env, r, 0).kind == CellKind::gap || cell_at(env, r, 0).text != species_sites[r])
            return;
    const auto columns = static_cast<std::size_t>(env.columns);
    std::vector<KeptCell> rest;
    for (std::size_t r = 0; r < species_sites.size(); ++r) {
        env.site_names.push_back(cell_at(env, r, 0).text);
        for (std::size_t c = 1; c < columns; ++c)
            rest.push_back(cell_at(env, r, c));
    }
    env.cells = std::move(rest);
    env.first_column.clear();
    env.first_column_header.clear();
    if (!env.column_names.empty())
        env.column_names.erase(env.column_names.begin());
    // Lowered last, because cell_at uses the width to find a row; lowering it before the copy
    // above would read the wrong cells.
    --env.columns;
}

std::optional<Problem> explanatory_columns(const LabelledTable& env, const std::string& file,
                                           const std::vector<std::string>& factors,
                                           std::vector<ExplanatoryColumn>& columns,
                                           const std::vector<std::string>& numerics)
{
    columns.clear();
    const auto width = static_cast<std::size_t>(env.columns);
    const auto rows = static_cast<std::size_t>(env.rows);
    // Unknown names are refused before any column is built. A headerless table can be addressed as
    // V1, V2 and so on, and a name that several columns share applies to all of them.
    for (const std::string& factor : factors) {
        bool found = false;
        for (std::size_t c = 0; c < width && !found; ++c)
            found = name_of(env, c) == factor;
        if (!found)
            return bad_input(file, "--factor: there is no column " + quoted(factor));
    }
    for (const std::string& numeric : numerics) {
        bool found = false;
        for (std::size_t c = 0; c < width && !found; ++c)
            found = name_of(env, c) == numeric;
        if (!found)
            return bad_input(file, "--numeric: there is no column " + quoted(numeric));
        if (std::find(factors.begin(), factors.end(), numeric) != factors.end())
            return bad_input(file, quoted(numeric) + " is named by both --factor and --numeric");
    }
    for (std::size_t c = 0; c < width; ++c) {
        ExplanatoryColumn column;
        column.name = name_of(env, c);
        const KeptCell& first = cell_at(env, 0, c);
        if (first.kind == CellKind::gap)
            return bad_input_at(file, first.line, first.column,
                                "a gap in the first data line, whose cells tell numeric variables from factors");
        const bool named_numeric = std::find(numerics.begin(), numerics.end(), column.name) != numerics.end();
        bool every_cell_quoted = rows > 0;
        for (std::size_t r = 0; r < rows && every_cell_quoted; ++r)
            every_cell_quoted = cell_at(env, r, c).quoted;
        // Marks a factor whose cells would not have shown it without their quotes: "1", "2", "1"
        // sets this, while "low", "high" does not, being a factor by its first cell.
        column.from_quotes = every_cell_quoted && first.kind != CellKind::name && !named_numeric;
        // --numeric overrides both the first cell and the quotes, but its cells must still read as
        // numbers below.
        column.factor = !named_numeric && (first.kind == CellKind::name || column.from_quotes ||
                                           std::find(factors.begin(), factors.end(), column.name) != factors.end());
        // Columns are finished one at a time, so a fault low in the first column is reported
        // before one at the top of the second. Those already finished stay in the output after a
        // refusal.
        for (std::size_t r = 0; r < rows; ++r) {
            const KeptCell& cell = cell_at(env, r, c);
            if (cell.kind == CellKind::gap) {
                const std::string gap = cell.text.empty() ? std::string("an empty cell") : quoted(cell.text);
                std::string text = "a gap (";
                text.append(gap).append(") in ").append(quoted(column.name));
                text.append("; explanatory variables must be complete");
                return bad_input_at(file, cell.line, cell.column, text);
            }
            if (column.factor) {
                // A factor keeps the text even where the cell reads as a number, so 1 and 1.0 stay
                // different texts.
                column.texts.push_back(cell.text);
            } else if (cell.kind != CellKind::number) {
                return bad_input_at(file, cell.line, cell.column,
                                    "expected a number, found " + quoted(cell.text) + ": " + quoted(column.name) +
                                        " is numeric from its first value; --factor " + column.name +
                                        " reads it as a factor");
            } else {
                column.values.push_back(cell.value);
            }
        }
        columns.push_back(std::move(column));
    }
    return std::nullopt;
}

} // namespace species_scores
