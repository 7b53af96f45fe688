/*
 * Extends the RDA's JSON text in place: its closing brace is cut off, the loci and outlier members
 * are appended, and the object is closed again.
 */
#include "report/scan_summary.h"

#include <cmath>

#include "report/labelled_scores.h"

namespace species_scores {

namespace {

// JSON has no NaN or infinity, so either becomes null.
std::string number(double value)
{
    if (!std::isfinite(value))
        return "null";
    std::string text;
    append_shortest_text(text, value);
    return text;
}

std::string count(std::int64_t value) { return std::to_string(value); }

} // namespace

std::string scan_summary_json(const RdaSummary& summary, const LociSummary& loci,
                              const std::optional<OutlierSummary>& outliers)
{
    std::string text = summary_json(summary);
    // The RDA's object ends in "\n}\n": the scan's members go before it.
    text.resize(text.size() - 3);
    // Each member brings its own leading comma, so an optional one can be left out without leaving
    // a stray comma.
    text.append(",\n  \"loci\": {\n    \"read\": ").append(count(loci.read));
    text.append(",\n    \"kept\": ").append(count(loci.kept));
    text.append(",\n    \"dropped\": {\"missing\": ").append(count(loci.dropped_missing));
    text.append(", \"maf\": ").append(count(loci.dropped_maf));
    text.append(", \"no_variation\": ").append(count(loci.dropped_no_variation)).append("}");
    text.append(",\n    \"imputed\": {\"genotypes\": ").append(count(loci.genotypes_imputed));
    text.append(", \"loci\": ").append(count(loci.loci_imputed)).append("}");
    // One nonzero count is enough for both to be written; with neither, the member is absent.
    if (loci.skipped_multiallelic + loci.skipped_not_diploid > 0) {
        text.append(",\n    \"skipped\": {\"multiallelic\": ").append(count(loci.skipped_multiallelic));
        text.append(", \"not_diploid\": ").append(count(loci.skipped_not_diploid)).append("}");
    }
    text.append("\n  }");
    if (outliers) {
        text.append(",\n  \"outliers\": {\n    \"rule\": ").append(json_string(outliers->rule));
        text.append(",\n    \"axes\": ").append(std::to_string(outliers->axes));
        // An unset lambda is still written, as null, whereas an unset fdr or sd leaves its member
        // out.
        text.append(",\n    \"lambda\": ").append(outliers->lambda ? number(*outliers->lambda) : "null");
        if (outliers->fdr)
            text.append(",\n    \"fdr\": ").append(number(*outliers->fdr));
        if (outliers->sd)
            text.append(",\n    \"sd\": ").append(number(*outliers->sd));
        text.append(",\n    \"count\": ").append(count(outliers->count)).append("\n  }");
    }
    // Puts back the three characters cut off above.
    return text + "\n}\n";
}

} // namespace species_scores
