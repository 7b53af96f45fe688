/*
 * Turns the explanatory columns, in the order given, into one dense column-by-column matrix. Each
 * variable becomes a term that records which matrix columns it owns, while names and term_of lead
 * back from a matrix column to its variable. The first variable that cannot be used ends the work
 * with a failure.
 */
#include "rda/design_matrix.h"

#include <algorithm>
#include <cstddef>

namespace species_scores {

namespace {

std::string quoted(const std::string& name) { return "\"" + name + "\""; }

} // namespace

std::optional<DesignFailure> build_design(const std::vector<ExplanatoryColumn>& columns, std::int32_t n,
                                          DesignMatrix& design, std::size_t conditions)
{
    // Cleared first, so a reused design carries nothing over; after a failure it holds the terms
    // before the refused column.
    design = DesignMatrix{};
    design.n = n;
    const auto sites = static_cast<std::size_t>(n);
    for (const ExplanatoryColumn& column : columns) {
        Term term;
        term.name = column.name;
        term.factor = column.factor;
        // Counts variables, not matrix columns: the terms stored so far are those before this one.
        term.condition = design.terms.size() < conditions;
        const auto index = static_cast<std::int32_t>(design.terms.size());
        if (!column.factor) {
            const bool constant = std::all_of(column.values.begin(), column.values.end(),
                                              [&](double v) { return v == column.values.front(); });
            if (constant)
                return DesignFailure{column.name,
                                     "the variable " + quoted(column.name) +
                                         " has the same value at every site; it explains nothing",
                                     false};
            term.columns.push_back(design.q++);
            design.x.insert(design.x.end(), column.values.begin(), column.values.end());
            design.names.push_back(column.name);
            design.term_of.push_back(index);
        } else {
            term.levels = column.texts;
            std::sort(term.levels.begin(), term.levels.end());
            term.levels.erase(std::unique(term.levels.begin(), term.levels.end()), term.levels.end());
            if (term.levels.size() < 2)
                return DesignFailure{
                    column.name, "the factor " + quoted(column.name) + " has one level; it explains nothing", false};
            // Checked after the single level, so a lone site is refused for having one level.
            if (term.levels.size() == sites)
                return DesignFailure{column.name,
                                     "the factor " + quoted(column.name) +
                                         " has a level for every site and would explain everything (R\xC2\xB2 = 1)",
                                     true};
            // Every text is among the sorted levels, so the search finds its exact place: b, a, c,
            // a gives levels a, b, c and codes 1, 0, 2, 0.
            for (const std::string& text : column.texts)
                term.codes.push_back(static_cast<std::int32_t>(
                    std::lower_bound(term.levels.begin(), term.levels.end(), text) - term.levels.begin()));
            // Starts at 1 because the reference level's sites are those with 0 in all the factor's
            // columns.
            for (std::size_t level = 1; level < term.levels.size(); ++level) {
                term.columns.push_back(design.q++);
                for (const std::int32_t code : term.codes)
                    design.x.push_back(static_cast<std::size_t>(code) == level ? 1.0 : 0.0);
                design.names.push_back(column.name + ":" + term.levels[level]);
                design.term_of.push_back(index);
            }
        }
        // Ends as the column count after the last condition: one three-level factor as condition
        // gives 2.
        if (term.condition)
            design.conditions = design.q;
        design.terms.push_back(std::move(term));
    }
    return std::nullopt;
}

} // namespace species_scores
