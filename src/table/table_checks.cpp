/*
 * Compares the species table with its partner and turns a disagreement into a Problem worded for
 * the user. different_counts builds its message without testing that the counts differ, so its
 * caller must have found that already. check_sites and check_unique_names do their own testing and
 * give nullopt when there is nothing to report.
 */
#include "table/table_checks.h"

#include "table/site_names.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace species_scores {

std::string display_name(const std::string& path) { return path == "-" ? "standard input" : path; }

Problem different_counts(const TablePair& t)
{
    // Only a gap of exactly one row earns the hint, since a header taken as data adds one row: 11
    // against 10 picks the table with 11, while 12 against 10 leaves the pointer null.
    const LabelledTable* longer = t.species.rows == t.other.rows + 1   ? &t.species
                                  : t.other.rows == t.species.rows + 1 ? &t.other
                                                                       : nullptr;
    std::string hint;
    if (longer != nullptr && longer->header_undecided) {
        const bool is_species = longer == &t.species;
        hint = "; if the first line of " + (is_species ? t.species_file : t.other_file) + " is a header: --header " +
               (is_species ? "species" : t.other_role) + "=yes";
    }
    return bad_input(t.species_file + " has " + std::to_string(t.species.rows) + " sites, " + t.other_file + " has " +
                     std::to_string(t.other.rows) + hint);
}

std::optional<Problem> check_sites(const TablePair& t)
{
    const LabelledTable& species = t.species;
    const LabelledTable& other = t.other;
    // Fires only when the whole first column equals the other table's site names, in order. Both
    // calls must come before the early return for missing site names, which would otherwise let
    // such a pair through without a message.
    auto unread_names = [&](const LabelledTable& named, const LabelledTable& reading, const std::string& file,
                            const char* role) -> std::optional<Problem> {
        if (named.site_names.empty() || reading.first_column.empty() || reading.first_column != named.site_names)
            return std::nullopt;
        return bad_input(file, "its first column (\"" + reading.first_column_header +
                                   "\") holds the site names of the other table; --site-names " + role +
                                   "=yes reads it as site names");
    };
    if (auto failure = unread_names(species, other, t.other_file, t.other_role))
        return failure;
    if (auto failure = unread_names(other, species, t.species_file, "species"))
        return failure;
    if (species.site_names.empty() || other.site_names.empty())
        return std::nullopt;
    const auto mismatch = first_site_mismatch(species.site_names, other.site_names);
    if (!mismatch)
        return std::nullopt;
    // Counted from 0 and used in both tables, so the message adds 1 for the site's number.
    const std::size_t r = mismatch->row;
    return bad_input_at(t.other_file, other.site_lines[r], 0,
                        "site \"" + other.site_names[r] + "\" where " + t.species_file + ":" +
                            std::to_string(species.site_lines[r]) + " has \"" + species.site_names[r] + "\" (site " +
                            std::to_string(r + 1) + ")" +
                            (mismatch->same_names ? ": the tables list their sites in different orders"
                                                  : ": the tables hold different sites"));
    return std::nullopt;
}

std::optional<Problem> check_unique_names(const std::string& file, const LabelledTable& table, const char* what)
{
    const std::size_t offset = table.site_names.empty() ? 1 : 2; // the file's column of the first name
    std::vector<std::pair<std::string, std::size_t>> names;
    for (std::size_t c = 0; c < table.column_names.size(); ++c)
        names.emplace_back(table.column_names[c], c);
    // Sorting by name, then index, puts equal names side by side with the leftmost column first.
    // With site names present, the columns "a", "b", "a" sort to (a,0), (a,2), (b,1) and are
    // reported as columns 2 and 4.
    std::sort(names.begin(), names.end());
    for (std::size_t i = 1; i < names.size(); ++i)
        if (names[i].first == names[i - 1].first)
            return bad_input(file, "the " + std::string(what) + " \"" + names[i].first + "\" names columns " +
                                       std::to_string(names[i - 1].second + offset) + " and " +
                                       std::to_string(names[i].second + offset) + "; names must differ");
    return std::nullopt;
}

} // namespace species_scores
