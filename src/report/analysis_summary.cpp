/*
 * Turns the results of a forward selection and of a variance partition into text, each in two
 * forms: a JSON member to be set into a larger object, and a table to be read. The JSON side
 * builds strings from small helpers that write null for what is absent or not finite; the table
 * side formats through a fixed line buffer and leaves absent values of the partition blank. Where
 * the source of the permutations is given, it is the seed if one is set and the file otherwise.
 */
#include "report/analysis_summary.h"

#include <cmath>
#include <cstdio>

#include "report/labelled_scores.h"
#include "report/rda_summary.h"

namespace species_scores {

namespace {

// JSON has no spelling for NaN or infinity, so both become null. selection_text uses this too, to
// print pin.
std::string number(double value)
{
    if (!std::isfinite(value))
        return "null";
    std::string text;
    append_shortest_text(text, value);
    return text;
}

// An absent value and a present one that is not finite both come out as null, so the JSON does not
// tell them apart.
std::string maybe(const std::optional<double>& value) { return value ? number(*value) : "null"; }

std::string step_json(const SelectionStep& step)
{
    return "{\"term\": " + json_string(step.term) + ", \"adjusted_r_squared\": " + number(step.adjusted_r_squared) +
           ", \"df\": " + std::to_string(step.df) + ", \"F\": " + number(step.f) + ", \"p\": " + number(step.p) + "}";
}

// Puts the comma before each row but the first, so none trails. Rows are indented by six spaces
// and the closing bracket by four, to sit under the members of partition_json; no rows give a
// plain [].
std::string rows_json(const std::vector<PartitionRow>& rows)
{
    std::string text = "[";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const PartitionRow& row = rows[i];
        text.append(i > 0 ? ",\n      " : "\n      ");
        text.append("{\"name\": ").append(json_string(row.name));
        text.append(", \"label\": ").append(row.label.empty() ? "null" : json_string(row.label));
        text.append(", \"df\": ").append(row.df ? std::to_string(*row.df) : "null");
        text.append(", \"r_squared\": ").append(maybe(row.r_squared));
        text.append(", \"adjusted_r_squared\": ").append(maybe(row.adjusted_r_squared));
        text.append(", \"testable\": ").append(row.testable ? "true" : "false");
        // F and p go together: if just one is set the other is written as null, and if neither is,
        // both names are left out, unlike df and the R squared values, whose names are always
        // written.
        if (row.f || row.p)
            text.append(", \"F\": ").append(maybe(row.f)).append(", \"p\": ").append(maybe(row.p));
        text.append("}");
    }
    return text.append(rows.empty() ? "]" : "\n    ]");
}

} // namespace

std::string selection_json(const SelectionSummary& s)
{
    std::string text = "\"selection\": {\n";
    text.append("    \"global_adjusted_r_squared\": ").append(number(s.global_adjusted_r_squared)).append(",\n");
    text.append("    \"pin\": ").append(number(s.pin)).append(",\n");
    text.append("    \"permutations\": ").append(std::to_string(s.permutations)).append(",\n");
    if (s.seed)
        text.append("    \"seed\": ").append(std::to_string(*s.seed)).append(",\n");
    else
        text.append("    \"file\": ").append(json_string(s.file)).append(",\n");
    text.append("    \"steps\": [");
    for (std::size_t i = 0; i < s.steps.size(); ++i)
        text.append(i > 0 ? ",\n      " : "\n      ").append(step_json(s.steps[i]));
    text.append(s.steps.empty() ? "],\n" : "\n    ],\n");
    // No comma is written here, since stop may be the last member; stopped_at brings its own in
    // front.
    text.append("    \"stop\": ").append(json_string(s.stop));
    if (s.stopped_at)
        text.append(",\n    \"stopped_at\": ").append(step_json(*s.stopped_at));
    return text.append("\n  }");
}

std::string partition_json(const PartitionSummary& s)
{
    std::string text = "\"partition\": {\n    \"groups\": [";
    for (std::size_t i = 0; i < s.groups.size(); ++i)
        text.append(i > 0 ? ", " : "").append(json_string(s.groups[i]));
    text.append("],\n");
    text.append("    \"total_ss\": ").append(number(s.total_ss)).append(",\n");
    text.append("    \"total_variance\": ").append(number(s.total_variance)).append(",\n");
    if (s.permutations > 0) {
        text.append("    \"permutations\": ").append(std::to_string(s.permutations)).append(",\n");
        if (s.seed)
            text.append("    \"seed\": ").append(std::to_string(*s.seed)).append(",\n");
        else
            text.append("    \"file\": ").append(json_string(s.file)).append(",\n");
    }
    text.append("    \"fractions\": ").append(rows_json(s.fractions)).append(",\n");
    text.append("    \"individual\": ").append(rows_json(s.individual));
    // Decided by the number of groups, not by the rows: three groups with no controlling rows
    // still give an empty array, where partition_text omits the section.
    if (s.groups.size() >= 3)
        text.append(",\n    \"controlling\": ").append(rows_json(s.controlling));
    return text.append("\n  }");
}

std::string selection_text(const SelectionSummary& s)
{
    std::string text = "\nForward selection by adjusted R squared";
    text.append(s.seed ? " (" + std::to_string(s.permutations) + " permutations a step, seed " +
                             std::to_string(*s.seed) + ")"
                       : " (" + std::to_string(s.permutations) + " permutations from " + s.file + ")");
    text.append("\n");
    char line[200];
    std::snprintf(line, sizeof line, "%-18s %10s %4s %10s %8s\n", "", "R2.adj", "Df", "F", "Pr(>F)");
    text.append(line);
    for (const SelectionStep& step : s.steps) {
        // The plus, the space and 16 characters fill the 18 of the heading's first column, so the
        // numbers line up; a longer term pushes them right.
        std::snprintf(line, sizeof line, "+ %-16s %10.5f %4d %10.4f %8.4g\n", step.term.c_str(),
                      step.adjusted_r_squared, static_cast<int>(step.df), step.f, step.p);
        text.append(line);
    }
    std::snprintf(line, sizeof line, "%-18s %10.5f\n", "<All variables>", s.global_adjusted_r_squared);
    text.append(line);
    // Any stop other than these three, "all added" included, falls to the last text.
    const std::string why = s.stop == "scope"     ? "the next term would pass the adjusted R squared of all of them"
                            : s.stop == "p"       ? "the next term's p exceeds " + number(s.pin)
                            : s.stop == "no gain" ? "no term left raises the adjusted R squared"
                                                  : "every candidate is in";
    text.append("Stopped: ").append(why);
    if (s.stopped_at) {
        std::snprintf(line, sizeof line, " (%s: R2.adj %.5f", s.stopped_at->term.c_str(),
                      s.stopped_at->adjusted_r_squared);
        text.append(line);
        // F and p are shown only when p was the reason to stop; step_json writes them whatever the
        // reason.
        if (s.stop == "p") {
            std::snprintf(line, sizeof line, ", F %.4f, p %.4g", s.stopped_at->f, s.stopped_at->p);
            text.append(line);
        }
        text.append(")");
    }
    return text.append("\n");
}

std::string partition_text(const PartitionSummary& s)
{
    std::string text = "\nPartition of variance in RDA\n\nExplanatory tables:\n";
    for (std::size_t i = 0; i < s.groups.size(); ++i)
        text.append("X").append(std::to_string(i + 1)).append(":  ").append(s.groups[i]).append("\n");
    text.append("\nNo. of explanatory tables: ").append(std::to_string(s.groups.size())).append("\n");
    char line[200];
    std::snprintf(line, sizeof line, "Total variation (SS): %.5g\n            Variance: %.5g\n", s.total_ss,
                  s.total_variance);
    text.append(line);
    text.append("No. of observations: ").append(std::to_string(s.sites)).append("\n\nPartition table:\n");
    const bool tested = s.permutations > 0;
    // Formats one row for the sections below. Each optional value has its own buffer that starts
    // empty, so an absent one prints as blanks of its column's width and the columns after it stay
    // in place.
    auto row_line = [&](const PartitionRow& row) {
        // A row [a+c] with label X1 is shown as "[a+c] = X1"; one with no label, as its name
        // alone.
        const std::string name = row.label.empty() ? row.name : row.name + " = " + row.label;
        char df[16] = "", r2[32] = "", adj[32] = "", f[32] = "", p[32] = "";
        if (row.df)
            std::snprintf(df, sizeof df, "%d", static_cast<int>(*row.df));
        if (row.r_squared)
            std::snprintf(r2, sizeof r2, "%.5f", *row.r_squared);
        if (row.adjusted_r_squared)
            std::snprintf(adj, sizeof adj, "%.5f", *row.adjusted_r_squared);
        if (row.f)
            std::snprintf(f, sizeof f, "%.4f", *row.f);
        if (row.p)
            std::snprintf(p, sizeof p, "%.4g", *row.p);
        std::snprintf(line, sizeof line, "%-30s %4s %10s %12s %8s", name.c_str(), df, r2, adj,
                      row.testable ? "TRUE" : "FALSE");
        text.append(line);
        if (tested && (row.f || row.p)) {
            std::snprintf(line, sizeof line, " %10s %8s", f, p);
            text.append(line);
        }
        text.append("\n");
    };
    // The heading added for tests is 20 characters, matching what row_line appends: a space and 10
    // for F, then a space and 8 for p.
    std::snprintf(line, sizeof line, "%-30s %4s %10s %12s %8s%s\n", "", "Df", "R.squared", "Adj.R.squared",
                  "Testable", tested ? "          F   Pr(>F)" : "");
    text.append(line);
    for (const PartitionRow& row : s.fractions)
        row_line(row);
    text.append("Individual fractions\n");
    for (const PartitionRow& row : s.individual)
        row_line(row);
    if (!s.controlling.empty()) {
        text.append(s.groups.size() == 4 ? "Controlling 1 table X, then 2 tables X\n" : "Controlling 1 table X\n");
        for (const PartitionRow& row : s.controlling)
            row_line(row);
    }
    return text;
}

} // namespace species_scores
