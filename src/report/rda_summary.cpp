/*
 * Writes one RdaSummary in two forms, a JSON object for programs and a plain text report for
 * people. Both go through the summary in a fixed order, and its optional members decide which
 * parts appear; a conditional variance marks a partial model in both. The JSON is put together by
 * hand, so strings need json_string for their escapes and floating-point values need number, which
 * keeps them valid JSON. The model selection and variance partition are handed to their own
 * functions, whose text is appended near the end.
 */
#include "report/rda_summary.h"

#include <cmath>
#include <cstdio>

#include "report/labelled_scores.h"

namespace species_scores {

namespace {

// JSON has no notation for NaN or infinity, so such values become null. The text report uses this
// function too and then shows the same word.
std::string number(double value)
{
    if (!std::isfinite(value))
        return "null";
    std::string text;
    append_shortest_text(text, value);
    return text;
}

std::string list(const std::vector<std::string>& names)
{
    std::string text = "[";
    for (std::size_t i = 0; i < names.size(); ++i)
        text.append(i > 0 ? ", " : "").append(json_string(names[i]));
    return text + "]";
}

// The opening brace gets no indent because the caller has already written the key before it.
// Entries sit two spaces deeper than `indent` and the closing brace at `indent` itself, so the
// caller passes the indent of the key's own line.
std::string scores_object(const std::vector<NamedScores>& all, const char* indent)
{
    if (all.empty())
        return "{}";
    std::string text = "{\n";
    for (std::size_t i = 0; i < all.size(); ++i) {
        text.append(indent).append("  ").append(json_string(all[i].name)).append(": [");
        for (std::size_t k = 0; k < all[i].scores.size(); ++k)
            text.append(k > 0 ? ", " : "").append(number(all[i].scores[k]));
        text.append(i + 1 < all.size() ? "],\n" : "]\n");
    }
    return text.append(indent).append("}");
}

} // namespace

// Returns the text with its quotes. The quote, the backslash and the bytes below 0x20 are escaped;
// all others pass unchanged, so UTF-8 input stays UTF-8.
std::string json_string(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, the bytes of a non-ASCII letter are negative and would pass the
        // test for control characters below; as unsigned they are 0x80 or more.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(c);
        } else if (byte < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(byte));
            out.append(escape);
        } else {
            out.push_back(c);
        }
    }
    return out + "\"";
}

// Commas follow one rule: a member before "centroids" ends with its own comma, "centroids" has
// none, and each optional member after it starts with one. A new member must keep to its side of
// this, or the object stops being valid JSON.
std::string summary_json(const RdaSummary& s)
{
    std::string text = "{\n";
    text.append("  \"sites\": ").append(std::to_string(s.sites)).append(",\n");
    text.append("  \"species\": ").append(std::to_string(s.species)).append(",\n");
    text.append("  \"variables\": ").append(list(s.variables)).append(",\n");
    text.append("  \"left_out\": ").append(list(s.left_out)).append(",\n");
    if (s.conditional_variance) {
        // A partial model: its conditions, and vegan's partition of the
        // total variance into the conditional, constrained and
        // unconstrained parts.
        text.append("  \"conditions\": ").append(list(s.conditions)).append(",\n");
        // Found by subtraction here, not read from s.unconstrained_variance: a total of 10 with 2
        // conditional and 5 constrained leaves 3, and the proportions are 0.2, 0.5 and 0.3.
        const double unconstrained = s.total_variance - *s.conditional_variance - s.constrained_variance;
        text.append("  \"total_variance\": ").append(number(s.total_variance)).append(",\n");
        text.append("  \"conditional_variance\": ").append(number(*s.conditional_variance)).append(",\n");
        text.append("  \"constrained_variance\": ").append(number(s.constrained_variance)).append(",\n");
        text.append("  \"unconstrained_variance\": ").append(number(unconstrained)).append(",\n");
        // With a total variance of zero these divisions give no finite number, and number writes
        // null.
        text.append("  \"conditional_proportion\": ")
            .append(number(*s.conditional_variance / s.total_variance))
            .append(",\n");
        text.append("  \"constrained_proportion\": ")
            .append(number(s.constrained_variance / s.total_variance))
            .append(",\n");
        text.append("  \"unconstrained_proportion\": ").append(number(unconstrained / s.total_variance)).append(",\n");
    } else {
        text.append("  \"total_variance\": ").append(number(s.total_variance)).append(",\n");
        text.append("  \"constrained_variance\": ").append(number(s.constrained_variance)).append(",\n");
        // Without conditions the member is written only when the summary holds it; no remainder is
        // worked out.
        if (s.unconstrained_variance)
            text.append("  \"unconstrained_variance\": ").append(number(*s.unconstrained_variance)).append(",\n");
    }
    text.append("  \"r_squared\": ").append(number(s.r_squared)).append(",\n");
    // Unlike the optional members that are left out, this key is always there, with null when
    // there is no value.
    text.append("  \"adjusted_r_squared\": ")
        .append(s.adjusted_r_squared ? number(*s.adjusted_r_squared) : "null")
        .append(",\n");
    if (!s.distance.empty()) {
        text.append("  \"distance\": ").append(json_string(s.distance)).append(",\n");
        if (s.additive_constant)
            text.append("  \"additive_constant\": ").append(number(*s.additive_constant)).append(",\n");
    }
    text.append("  \"axes\": [");
    for (std::size_t k = 0; k < s.axes.size(); ++k) {
        const RdaAxis& axis = s.axes[k];
        // The separator comes before each entry, so the last one leaves no trailing comma.
        text.append(k > 0 ? ",\n    " : "\n    ");
        text.append("{\"name\": ").append(json_string(axis.name));
        text.append(", \"eigenvalue\": ").append(number(axis.eigenvalue));
        text.append(", \"proportion\": ").append(number(axis.proportion));
        text.append(", \"cumulative\": ").append(number(axis.cumulative)).append("}");
    }
    // An empty list closes on the same line as "[]"; otherwise the bracket gets a line of its own.
    text.append(s.axes.empty() ? "],\n" : "\n  ],\n");
    // With a distance the key is written even when the list is empty; without one, only when there
    // are such axes.
    if (!s.distance.empty() || !s.unconstrained_axes.empty()) {
        text.append("  \"unconstrained_axes\": [");
        for (std::size_t k = 0; k < s.unconstrained_axes.size(); ++k) {
            const RdaAxis& axis = s.unconstrained_axes[k];
            text.append(k > 0 ? ",\n    " : "\n    ");
            text.append("{\"name\": ").append(json_string(axis.name));
            text.append(", \"eigenvalue\": ").append(number(axis.eigenvalue));
            text.append(", \"proportion\": ").append(number(axis.proportion));
            text.append(", \"cumulative\": ").append(number(axis.cumulative)).append("}");
        }
        text.append(s.unconstrained_axes.empty() ? "],\n" : "\n  ],\n");
    }
    if (s.scaling) {
        text.append("  \"scaling\": ").append(std::to_string(*s.scaling)).append(",\n");
        text.append("  \"const\": ").append(number(s.scaling_constant)).append(",\n");
    }
    text.append("  \"biplot\": ").append(scores_object(s.biplot, "  ")).append(",\n");
    text.append("  \"centroids\": ").append(scores_object(s.centroids, "  "));
    if (s.test) {
        const RdaTestSummary& t = *s.test;
        text.append(",\n  \"test\": {\n    \"permutations\": ").append(std::to_string(t.permutations));
        // Exactly one of "seed" and "file" is written, so the key itself tells where the
        // permutations came from.
        if (t.seed)
            text.append(",\n    \"seed\": ").append(std::to_string(*t.seed));
        else
            text.append(",\n    \"file\": ").append(json_string(t.file));
        // Written only when true: a reader has to take a missing key as false.
        if (t.complete)
            text.append(",\n    \"complete\": true");
        text.append(",\n    \"by\": ").append(json_string(t.by)).append(",\n    \"rows\": [");
        for (std::size_t i = 0; i < t.rows.size(); ++i) {
            const TestRow& row = t.rows[i];
            text.append(i > 0 ? ",\n      " : "\n      ");
            text.append("{\"term\": ").append(json_string(row.term));
            text.append(", \"df\": ").append(std::to_string(row.df));
            text.append(", \"variance\": ").append(number(row.variance));
            // A row without F or p keeps both keys with null, so that all rows have the same
            // shape.
            text.append(", \"F\": ").append(row.f ? number(*row.f) : "null");
            text.append(", \"p\": ").append(row.p ? number(*row.p) : "null").append("}");
        }
        text.append("\n    ]\n  }");
    }
    if (s.selection)
        text.append(",\n  ").append(selection_json(*s.selection));
    if (s.partition)
        text.append(",\n  ").append(partition_json(*s.partition));
    return text + "\n}\n";
}

// Names are printed as they are, without the quotes and escapes of the JSON. The totals use
// number's shortest form, while the tables below round to fixed columns.
std::string summary_text(const RdaSummary& s)
{
    std::string text = "RDA of " + std::to_string(s.sites) + " sites and " + std::to_string(s.species) +
                       " species on " + std::to_string(s.variables.size()) + " explanatory columns:";
    for (const std::string& name : s.variables)
        text.append(" ").append(name);
    text.append("\n");
    if (!s.left_out.empty()) {
        text.append("Left out as combinations of the others:");
        for (const std::string& name : s.left_out)
            text.append(" ").append(name);
        text.append("\n");
    }
    if (s.conditional_variance) {
        text.append("Conditioned on:");
        for (const std::string& name : s.conditions)
            text.append(" ").append(name);
        text.append("\n");
    }
    text.append("Total variance ").append(number(s.total_variance));
    if (s.conditional_variance)
        text.append(", conditional ").append(number(*s.conditional_variance));
    text.append(", constrained ").append(number(s.constrained_variance));
    text.append("; R squared ").append(number(s.r_squared));
    // A missing value reads "none" here, while one that is present but not finite reads "null".
    text.append(", adjusted ").append(s.adjusted_r_squared ? number(*s.adjusted_r_squared) : "none").append("\n");
    char line[160];
    // The widths 8, 14, 12 and 12 are repeated in the row format below and have to change
    // together. A longer axis name is not cut to 8 but pushes its row to the right.
    std::snprintf(line, sizeof line, "%-8s %14s %12s %12s\n", "Axis", "Eigenvalue", "Proportion", "Cumulative");
    text.append(line);
    // Both kinds of axes share one table, the constrained first; the list holds pointers, so
    // neither vector is copied.
    for (const auto* axes : {&s.axes, &s.unconstrained_axes})
        for (const RdaAxis& axis : *axes) {
            std::snprintf(line, sizeof line, "%-8s %14.6g %12.6f %12.6f\n", axis.name.c_str(), axis.eigenvalue,
                          axis.proportion, axis.cumulative);
            text.append(line);
        }
    if (s.test) {
        const RdaTestSummary& t = *s.test;
        // Any value of `by` other than these three is reported as a test of the whole model.
        text.append("\nPermutation test ")
            .append(t.by == "margin"  ? "of each term given the others"
                    : t.by == "terms" ? "of each term given those before it"
                    : t.by == "axis"  ? "of each axis given those before it"
                                      : "of the model");
        text.append(", ").append(std::to_string(t.permutations)).append(" permutations");
        if (t.complete)
            text.append(", every one the design allows");
        text.append(t.seed ? " (seed " + std::to_string(*t.seed) + ")" : " (from " + t.file + ")").append("\n");
        std::snprintf(line, sizeof line, "%-12s %6s %14s %10s %8s\n", "", "Df", "Variance", "F", "Pr(>F)");
        text.append(line);
        for (const TestRow& row : t.rows) {
            // Both start empty, so a row without F or p prints blanks of the full width and the
            // columns still line up.
            char f[32] = "", p[32] = "";
            if (row.f)
                std::snprintf(f, sizeof f, "%.4f", *row.f);
            if (row.p)
                std::snprintf(p, sizeof p, "%.4g", *row.p);
            // The cast makes the argument match %lld whatever integer type df has.
            std::snprintf(line, sizeof line, "%-12s %6lld %14.6g %10s %8s\n", row.term.c_str(),
                          static_cast<long long>(row.df), row.variance, f, p);
            text.append(line);
        }
    }
    if (s.selection)
        text.append(selection_text(*s.selection));
    if (s.partition)
        text.append(partition_text(*s.partition));
    return text;
}

} // namespace species_scores
