/*
 * Runs a genome scan: an RDA whose species are the loci of a genotype file, taken in two passes.
 * settle_scan_options turns the option texts into typed settings and refuses bad ones;
 * run_genome_scan relies on those settings, checks the files, reads the tables, builds the design
 * and fits the model. The outcome of the fit then steers a second pass, which streams chunks of
 * locus scores to LocusOutputs for the files and to PlottedLoci for the plots. Every output is
 * opened through one RunOutputs, and its commit at the end moves them into place.
 */
#include "cli/scan_run.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "cli/output_file.h"
#include "cli/rda_run.h"
#include "cli/run_outputs.h"
#include "job/rda_job.h"
#include "job/scan_file.h"
#include "job/scan_job.h"
#include "job/storage.h"
#include "report/labelled_scores.h"
#include "report/lines_in_parallel.h"
#include "report/loci_density.h"
#include "report/manhattan_geometry.h"
#include "report/manhattan_svg.h"
#include "report/scan_summary.h"
#include "report/score_file.h"
#include "report/stream_sink.h"
#include "report/svg_writer.h"
#include "system/available_cpus.h"
#include "table/chunked_table.h"
#include "table/explanatory_table.h"
#include "table/permutation_file.h"
#include "table/table_checks.h"

namespace species_scores {

// The values are taken as plain texts, so an empty one means not given and settle_scan_options can
// word the refusals itself. CLI11 keeps references to these strings, so texts must outlive the
// parsing.
void add_scan_options(CLI::App& app, ScanTexts& texts)
{
    app.add_option("-g,--genotypes", texts.genotypes);
    app.add_option("--genotype-format", texts.format);
    app.add_option("--impute", texts.impute);
    app.add_option("--min-maf", texts.min_maf);
    app.add_option("--max-missing", texts.max_missing);
    app.add_option("--chunk-loci", texts.chunk_loci);
    app.add_option("--loci", texts.loci);
    app.add_option("--outliers", texts.outliers);
    app.add_option("--outliers-sd", texts.outliers_sd);
    app.add_option("--fdr", texts.fdr);
}

namespace {

std::string in_quotes(const std::string& text) { return "\"" + text + "\""; }

std::string lower(std::string text)
{
    // The character passes through unsigned char because std::tolower is undefined for negative
    // values, which a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// A number of an option: the whole text, finite.
std::optional<double> number_of(const std::string& text)
{
    double value = 0.0;
    // from_chars ignores the locale and stops at the first character that does not fit: \"0.05x\"
    // leaves its end pointer at the x and is refused. It also accepts \"inf\" and \"nan\", hence
    // the test for a finite value.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Works as number_of does, for integers: \"3.5\" stops at the point and is refused, and a value
// too large for 64 bits comes back as an error code, not wrapped.
std::optional<std::int64_t> whole_of(const std::string& text)
{
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The options of a scan, and those of an RDA of a species table that a
// scan does not take.
std::optional<Problem> scan_refusals(const Options& options)
{
    if (!options.species.empty())
        return bad_input("--genotypes and --species: the loci of the genotype file are the species; give one of them");
    if (options.env.empty())
        return bad_input("--genotypes: a scan needs the explanatory variables, --env");
    // Each entry pairs whether an option was set with the name to report. The two distance options
    // share one entry, which names --distances when that list is filled. The first entry set is
    // the one the user hears of.
    const std::pair<bool, const char*> unsupported[] = {
        {options.distance.has_value() || !options.distances.empty(),
         options.distances.empty() ? "--distance" : "--distances"},
        {options.transform != Transform::none, "--transform"},
        {options.scale, "--scale"},
        {options.scaling.has_value(), "--scaling"},
        {!options.vegan_species.empty(), "--vegan-species"},
        {!options.flip.empty(), "--flip"}};
    for (const auto& [set, option] : unsupported)
        if (set)
            return bad_input(std::string(option) + ": not with --genotypes");
    if (options.scan.genotypes == "-")
        return bad_input("--genotypes: a file name, not standard input");
    // Each comparison counts as 0 or 1, so the sum is how many of these outputs go to standard
    // output; two would be mixed into one stream.
    const int to_output = (options.output == "-") + (options.summary == "-") + (options.scan.loci == "-") +
                          (options.plot == "-") + (options.scan.manhattan == "-");
    if (to_output > 1)
        return bad_input("standard output can hold only one of the score file, the summary, the loci and the plots");
    return std::nullopt;
}

} // namespace

// Reads other fields of options as well as the texts, so those must be settled before this call.
// Settings whose text is empty keep their defaults. A refusal can leave options partly changed, so
// the run must stop on one.
std::optional<Problem> settle_scan_options(const ScanTexts& t, Options& options)
{
    ScanOptions& scan = options.scan;
    if (t.genotypes.empty()) {
        // Without a genotype file there is no scan, and an option that would then have no effect
        // is refused rather than ignored.
        const std::pair<const std::string*, const char*> scan_only[] = {
            {&t.format, "--genotype-format"}, {&t.impute, "--impute"},         {&t.min_maf, "--min-maf"},
            {&t.max_missing, "--max-missing"}, {&t.chunk_loci, "--chunk-loci"}, {&t.loci, "--loci"},
            {&t.outliers, "--outliers"},       {&t.outliers_sd, "--outliers-sd"}, {&t.fdr, "--fdr"}};
        for (const auto& [text, option] : scan_only)
            if (!text->empty())
                return bad_input(std::string(option) + ": only with --genotypes");
        return std::nullopt;
    }
    // Both are stored before scan_refusals is called, because it looks for \"-\" in them through
    // options.
    scan.genotypes = t.genotypes;
    scan.loci = t.loci;
    if (auto refusal = scan_refusals(options))
        return refusal;
    if (!t.format.empty()) {
        // The word is matched in lower case, so VCF and vcf are the same, while the refusal quotes
        // what the user typed.
        scan.format = format_from_word(lower(t.format));
        if (!scan.format)
            return bad_input("--genotype-format: expected lfmm, geno, raw, bed or vcf, found " + in_quotes(t.format));
    }
    if (!t.impute.empty()) {
        const auto imputation = imputation_from_word(lower(t.impute));
        if (!imputation)
            return bad_input("--impute: expected mean, median, mode or none, found " + in_quotes(t.impute));
        scan.filter.missing = *imputation;
    }
    // Pointers to members let one loop read, check and store both fractions, each under its own
    // option name.
    const std::pair<const std::string*, std::pair<const char*, std::optional<double> LocusFilter::*>> fractions[] = {
        {&t.min_maf, {"--min-maf", &LocusFilter::min_maf}}, {&t.max_missing, {"--max-missing", &LocusFilter::max_missing}}};
    for (const auto& [text, what] : fractions) {
        if (text->empty())
            continue;
        const auto value = number_of(*text);
        if (!value)
            return bad_input(std::string(what.first) + ": expected a fraction, found " + in_quotes(*text));
        // The value is tried in a filter that is otherwise at its defaults, so a refusal speaks of
        // this option and not of one stored before it.
        LocusFilter alone;
        alone.*what.second = *value;
        if (auto why = filter_refusal(alone))
            return bad_input(std::string(what.first) + ": " + *why + ", found " + in_quotes(*text));
        scan.filter.*what.second = *value;
    }
    if (!t.chunk_loci.empty()) {
        const auto value = whole_of(t.chunk_loci);
        // The range is tested on the 64-bit value, so the cast below cannot lose anything.
        if (!value || *value < 1 || *value > (1 << 20))
            return bad_input("--chunk-loci: expected 1 to 1048576 loci, found " + in_quotes(t.chunk_loci));
        scan.chunk_loci = static_cast<std::int32_t>(*value);
    }
    // The two refinements mean nothing without --outliers. When both are given, the message names
    // --fdr.
    if (t.outliers.empty()) {
        if (!t.outliers_sd.empty() || !t.fdr.empty())
            return bad_input(std::string(t.fdr.empty() ? "--outliers-sd" : "--fdr") + ": only with --outliers");
        return std::nullopt;
    }
    OutlierRequest outliers;
    const auto axes = whole_of(t.outliers);
    // Bounded before the cast to 32 bits; text that is not a whole number arrives here as an empty
    // optional.
    if (!axes || *axes < 1 || *axes > 1000)
        return bad_input("--outliers: expected a number of axes from 1, found " + in_quotes(t.outliers));
    outliers.axes = static_cast<std::int32_t>(*axes);
    // Giving a number of standard deviations also switches the rule. That rule yields no q values,
    // so a threshold on them is refused with it.
    if (!t.outliers_sd.empty()) {
        const auto sd = number_of(t.outliers_sd);
        if (!sd || !(*sd > 0.0))
            return bad_input("--outliers-sd: expected a positive number of standard deviations, found " +
                             in_quotes(t.outliers_sd));
        if (!t.fdr.empty())
            return bad_input("--fdr: not with --outliers-sd, whose loci have no q values");
        outliers.rule = OutlierRule::sd;
        outliers.sd = *sd;
    }
    if (!t.fdr.empty()) {
        const auto fdr = number_of(t.fdr);
        // The upper end is allowed and the lower is not: 1 passes, 0 is refused.
        if (!fdr || !(*fdr > 0.0 && *fdr <= 1.0))
            return bad_input("--fdr: expected a q value above 0 and at most 1, found " + in_quotes(t.fdr));
        outliers.fdr = *fdr;
    }
    // Stored last, after every part has passed, so scan.outliers does not hold a half-checked
    // request.
    scan.outliers = outliers;
    return std::nullopt;
}

namespace {

// The genotype file and the tables beside it: the explanatory table and
// the covariables, each of the file's individuals, in its order.
struct ScanInputs {
    // Stays open for the whole run: the request of the scan points at it, and the second pass
    // reads the loci through that request.
    GenotypeFile genotypes;
    std::string file; // as messages name it
    std::vector<std::string> samples;
    LabelledTable env, covariables;
};

// The format stays empty unless --genotype-format was given.
GenotypeOptions reader_options(const Options& options, int threads)
{
    GenotypeOptions g;
    g.format = options.scan.format;
    g.chunk_loci = options.scan.chunk_loci;
    g.threads = threads;
    return g;
}

// A table of the individuals' sites, kept as cells: as many rows as the
// genotype file has individuals, a first column of their names taken as
// site names, and the same names in the same order where both have them.
std::optional<Problem> read_sites_table(const std::string& path, const TableSettings& settings, const char* what,
                                        int threads, const ScanInputs& in, LabelledTable& table)
{
    const std::string file = display_name(path);
    ChunkedTable chunked;
    // The survey comes before the read, since it finds the table's shape; a table without columns
    // is turned away before its cells are loaded.
    if (auto failure = chunked.survey(path, file, settings, ReadPlan{threads}))
        return failure;
    if (chunked.columns() < 1)
        return bad_input(file + " has no " + what);
    if (auto failure = chunked.read(nullptr, 0, table))
        return failure;
    // The row count is compared before any names, so a table of the wrong length is reported as
    // such and not as a mismatch of names.
    if (auto failure = check_individual_count(in.genotypes, file, table.rows))
        return failure;
    // May take the first column out of the table, so the columns are counted again below: a table
    // holding nothing but names passed the first count. The name check has to follow, as it uses
    // the site names that this call may set.
    take_site_names_from_first_column(table, in.samples);
    if (table.columns < 1)
        return bad_input(file + " has no " + what + " beside its site names");
    if (auto failure = check_sample_names(in.genotypes, file, table.site_names, table.site_lines))
        return failure;
    return check_unique_names(file, table, what);
}

// The genotype file is opened first because both tables are checked against its individuals and
// their names.
std::optional<Problem> read_inputs(const Options& options, int threads, ScanInputs& in)
{
    in.file = display_name(options.scan.genotypes);
    if (auto failure = open_genotype_file(options.scan.genotypes, in.file, reader_options(options, threads), in.genotypes))
        return failure;
    in.samples = in.genotypes.samples();
    if (auto failure = read_sites_table(options.env, options.env_table, "variable", threads, in, in.env))
        return failure;
    if (!options.covariables.empty())
        if (auto failure =
                read_sites_table(options.covariables, options.covariables_table, "covariable", threads, in, in.covariables))
            return failure;
    return check_site_count(in.genotypes.individuals(), in.file, display_name(options.env));
}

// No two files of a scan may be one: an output over an input, or over
// another output, by any path.
std::optional<Problem> check_files(const Options& options)
{
    // The option names go with the paths so that a refusal can say which two options clash.
    const OutputFile::Named outputs[] = {
        {"--output", &options.output},
        {"--loci", &options.scan.loci},
        {"--site-scores", &options.site_scores},
        {"--summary", &options.summary},
        {"--plot", &options.plot},
        {"--manhattan", &options.scan.manhattan},
        {"--save-permutations", &options.save_permutations}};
    const OutputFile::Named inputs[] = {
        {"--genotypes", &options.scan.genotypes},
        {"--env", &options.env},
        {"--covariables", &options.covariables},
        {"--permutations", &options.permutations_file}};
    // Outputs not asked for are skipped. The index tells check_distinct which output is being
    // compared, so that it is not held against itself.
    for (std::size_t o = 0; o < std::size(outputs); ++o) {
        if (outputs[o].second->empty())
            continue;
        if (auto refused = OutputFile::check_distinct(outputs, o, inputs))
            return refused;
        if (auto refused = OutputFile::check(*outputs[o].second, options.force))
            return refused;
    }
    return std::nullopt;
}

// The per-locus outputs of the second pass: the per-locus table (a header,
// then a record a kept locus) and the loci's species scores in the score
// output's format. The chunks' loci are held until there are enough of
// them to format on every thread, then written in order.
class LocusOutputs {
public:
    // A null sink means that the output was not asked for. The options and the outcome are kept by
    // reference and the sinks by pointer, so all of them must outlive this object.
    LocusOutputs(LineSink* loci, LineSink* scores, const Options& options, const ScanOutcome& outcome, int threads)
        : loci_(loci), scores_(scores), options_(options), outcome_(outcome), threads_(threads),
          k_(outcome.rda.axes)
    {
        const std::vector<std::string> axes = rda_axis_names(k_);
        // The columns are the three of the place, one loading and one score for each axis, and
        // four more with outliers. Two axes with outliers make 3 + 2 + 2 + 4 = 11, the 2k + 7 used
        // elsewhere as the field count. The order must match write_loci.
        if (loci_ != nullptr) {
            std::string header = "locus,chromosome,position";
            for (const std::string& axis : axes)
                header.append(",").append(axis);
            for (const std::string& axis : axes)
                header.append(",score_").append(axis);
            if (outcome.outliers)
                header.append(",distance,p,q,outlier");
            loci_->record_line(header);
        }
        // The fixed format gets no header from here; its records go through write_score_file.
        if (scores_ != nullptr && options.format != Format::fixed) {
            std::string header = "species";
            for (const std::string& axis : axes)
                (header += delimiter_char()) += quoted_cell(axis, delimiter());
            scores_->record_line(header);
        }
        // write_records gives a thread 2^15 fields: enough loci for each.
        const std::int64_t fields = scores_ != nullptr ? std::max(1, k_) : 2 * k_ + 7;
        // With 4 threads, two axes and the per-locus table alone, 4 * 32768 / 11 gives 11915 loci.
        // The lower clamp makes a flush possible at all, and the upper one limits the memory held
        // to 131072 loci plus what the last chunk adds.
        hold_ = std::clamp<std::int64_t>(std::int64_t{threads} * (std::int64_t{1} << 15) / fields, 1, 1 << 17);
    }

    // Chunks must come in order and without gaps: just the first one's position is remembered, and
    // the others are taken to follow on from it.
    void add(const LocusScores& chunk)
    {
        if (pending_ == 0)
            first_ = chunk.first;
        for (std::int32_t l = 0; l < chunk.size(); ++l) {
            const std::string& name = chunk.loci[static_cast<std::size_t>(l)].name;
            // The formats without names number their loci from 1.
            names_.push_back(name.empty() ? std::to_string(chunk.file_locus[static_cast<std::size_t>(l)] + 1) : name);
            places_.push_back(chunk.loci[static_cast<std::size_t>(l)]);
            // A chunk stores its scores axis by axis, but they are held locus by locus, so that a
            // later chunk can simply be appended. In a chunk of 3 loci, locus 1 on axis 1, both
            // from 0, is read at 1 + 1 * 3 = 4.
            for (std::int32_t c = 0; c < k_; ++c)
                scores_held_.push_back(chunk.scores[static_cast<std::size_t>(l + c * chunk.size())]);
        }
        pending_ += chunk.size();
        // Tested after the whole chunk is in, so a chunk is not split and the number held can pass
        // hold_.
        if (pending_ >= hold_)
            flush();
    }

    // Has to be called once more after the last chunk, or the loci still below the threshold are
    // not written. With nothing held it does nothing, so an extra call is harmless.
    void flush()
    {
        if (pending_ == 0)
            return;
        const auto count = static_cast<std::int32_t>(pending_);
        if (loci_ != nullptr)
            write_loci(count);
        if (scores_ != nullptr)
            write_scores(count);
        // The three vectors describe the same loci and are emptied together; clear keeps their
        // capacity for the next batch.
        names_.clear();
        places_.clear();
        scores_held_.clear();
        pending_ = 0;
    }

private:
    Delimiter delimiter() const { return options_.format == Format::tsv ? Delimiter::tab : Delimiter::comma; }
    char delimiter_char() const { return options_.format == Format::tsv ? '\t' : ','; }
    // Reads the held layout, where the k_ scores of one locus lie side by side; l counts from the
    // start of the batch.
    double score(std::int32_t l, std::int32_t c) const
    {
        return scores_held_[static_cast<std::size_t>(l) * static_cast<std::size_t>(k_) + static_cast<std::size_t>(c)];
    }

    void write_loci(std::int32_t count)
    {
        // The loadings cover all kept loci, axis by axis, so their stride is the total and not the
        // batch. With 1000 kept loci and a batch starting at 200, the third record is locus 202,
        // and its loading on the second axis is at 1000 + 202 = 1202.
        const auto p = static_cast<std::size_t>(outcome_.loci);
        const std::vector<double>& loadings = outcome_.rda.species_axes;
        const std::optional<OutlierLoci>& outliers = outcome_.outliers;
        // The callback runs on several threads at once: it reads shared members but builds its
        // record in a local string. Records are numbered from 1, hence the i - 1.
        write_records(*loci_, count, 2 * k_ + 7, threads_, [&](std::int32_t i, LineSink& sink) {
            const std::int32_t l = i - 1;
            const LocusInfo& info = places_[static_cast<std::size_t>(l)];
            const auto kept = static_cast<std::size_t>(first_ + l);
            std::string record = quoted_cell(names_[static_cast<std::size_t>(l)], Delimiter::comma);
            record.append(",").append(quoted_cell(info.chromosome, Delimiter::comma)).append(",");
            // A locus with neither chromosome nor position gets an empty cell; a 0 beside a named
            // chromosome is written as 0.
            if (!info.chromosome.empty() || info.position != 0)
                record.append(std::to_string(info.position));
            for (std::int32_t c = 0; c < k_; ++c) {
                record += ',';
                append_shortest_text(record, loadings[static_cast<std::size_t>(c) * p + kept]);
            }
            for (std::int32_t c = 0; c < k_; ++c) {
                record += ',';
                append_shortest_text(record, score(l, c));
            }
            if (outliers) {
                record += ',';
                append_shortest_text(record, outliers->distance[kept]);
                record += ',';
                // A rule may leave p or q empty. The comma before each is written all the same, so
                // every record has as many cells as the header.
                if (!outliers->p.empty())
                    append_shortest_text(record, outliers->p[kept]);
                record += ',';
                if (!outliers->q.empty())
                    append_shortest_text(record, outliers->q[kept]);
                record.append(outliers->outlier[kept] != 0 ? ",TRUE" : ",FALSE");
            }
            sink.record_line(record);
        });
    }

    void write_scores(std::int32_t count)
    {
        if (options_.format == Format::fixed) {
            // The score file's records take the scores axis by axis.
            std::vector<double> columns(static_cast<std::size_t>(count) * static_cast<std::size_t>(k_));
            // Turns the held order round: with 3 loci and two axes, locus 1 on axis 1, both from
            // 0, moves from 1 * 2 + 1 = 3 to 1 + 1 * 3 = 4.
            for (std::int32_t l = 0; l < count; ++l)
                for (std::int32_t c = 0; c < k_; ++c)
                    columns[static_cast<std::size_t>(l) + static_cast<std::size_t>(c) * static_cast<std::size_t>(count)] =
                        score(l, c);
            write_score_file(*scores_, options_.layout, count, k_, columns.data(), count, threads_);
            return;
        }
        // Uses the same delimiter for quoting the name as for separating the cells, so a name that
        // contains it stays one cell.
        write_records(*scores_, count, k_, threads_, [&](std::int32_t i, LineSink& sink) {
            std::string record = quoted_cell(names_[static_cast<std::size_t>(i - 1)], delimiter());
            for (std::int32_t c = 0; c < k_; ++c) {
                record += delimiter_char();
                append_shortest_text(record, score(i - 1, c));
            }
            sink.record_line(record);
        });
    }

    LineSink* loci_;
    LineSink* scores_;
    const Options& options_;
    const ScanOutcome& outcome_;
    int threads_;
    std::int32_t k_;
    // The number of held loci at which add writes them out.
    std::int64_t hold_ = 1;
    // first_ is the index among all kept loci of the first one held, which ties a batch to the
    // outcome's arrays; pending_ is how many are held.
    std::int64_t first_ = 0, pending_ = 0;
    std::vector<std::string> names_;
    std::vector<LocusInfo> places_;
    std::vector<double> scores_held_;
};

// Gathers the numbers from two places: the filter's counts, and the outcome itself for the loci
// kept and those the reader skipped.
LociSummary loci_summary(const ScanOutcome& outcome)
{
    LociSummary s;
    const FilterCounts& c = outcome.counts;
    s.read = c.loci_read;
    s.kept = outcome.loci;
    s.dropped_missing = c.dropped_missing;
    s.dropped_maf = c.dropped_maf;
    s.dropped_no_variation = c.dropped_no_variation;
    s.genotypes_imputed = c.genotypes_imputed;
    s.loci_imputed = c.loci_imputed;
    s.skipped_multiallelic = outcome.skipped.multiallelic;
    s.skipped_not_diploid = outcome.skipped.not_diploid;
    return s;
}

// The results come from the outcome and the thresholds from the request. Only the threshold of the
// rule in use is filled in, and without outliers there is no summary of them.
std::optional<OutlierSummary> outlier_summary(const ScanOutcome& outcome, const OutlierRequest* asked)
{
    if (!outcome.outliers || asked == nullptr)
        return std::nullopt;
    OutlierSummary s;
    s.rule = outcome.outliers->rule == OutlierRule::sd ? "sd" : "mahalanobis";
    s.axes = outcome.outliers->axes;
    s.lambda = outcome.outliers->lambda;
    if (outcome.outliers->rule == OutlierRule::sd)
        s.sd = asked->sd;
    else
        s.fdr = asked->fdr;
    s.count = outcome.outliers->count;
    return s;
}

// What the plots take from the second pass: the loci's places for the
// Manhattan plot, and their species scores on the biplot's two axes.
struct PlottedLoci {
    // Set by the caller before the pass. They choose what add collects, because these vectors grow
    // with every kept locus and are worth their memory only for a plot that was asked for.
    bool places = false, scores = false;
    GenomePlaces genome;
    LociScores biplot;

    void add(const LocusScores& chunk, const Options& options)
    {
        for (std::int32_t l = 0; l < chunk.size(); ++l) {
            const auto at = static_cast<std::size_t>(l);
            if (places)
                genome.add(chunk.loci[at].chromosome, chunk.loci[at].position, chunk.file_locus[at] + 1);
            if (scores) {
                // The chunk's scores lie axis by axis with the chunk's own size as the stride, and
                // the options count axes from 1.
                biplot.x.push_back(chunk.scores[at + static_cast<std::size_t>(options.axis_x - 1) * chunk.loci.size()]);
                biplot.y.push_back(chunk.scores[at + static_cast<std::size_t>(options.axis_y - 1) * chunk.loci.size()]);
            }
        }
    }
};

// The biplot's axes must be axes of the scan.
std::optional<Problem> check_plot_axes(const Options& options, std::int32_t axes)
{
    // Can be run only after the fit, which decides how many axes there are. add_variables and the
    // plotted scores index by these axes without a test of their own, so this must come before
    // them.
    if (options.plot.empty())
        return std::nullopt;
    if (axes < 2)
        return bad_input("--plot: the scan has " + std::to_string(axes) + (axes == 1 ? " axis" : " axes") +
                         "; a biplot needs two");
    for (const std::int32_t axis : {options.axis_x, options.axis_y})
        if (axis > axes)
            return bad_input("--axes: the scan has " + std::to_string(axes) + " axes; there is no axis " +
                             std::to_string(axis));
    return std::nullopt;
}

std::string manhattan_text(const Options& options, const ScanInputs& in, const ScanOutcome& outcome,
                           const GenomePlaces& places)
{
    // Both the outcome's outliers and the requested ones are dereferenced without a test, so this
    // may be called only for a scan that has them. places is kept as a pointer and must last until
    // the layout is done.
    ManhattanData data;
    data.places = &places;
    data.p = outcome.outliers->p;
    data.q = outcome.outliers->q;
    data.fdr = options.scan.outliers->fdr;
    data.title = "Outlier loci of " + in.file + " on " + display_name(options.env) + " (distances on " +
                 std::to_string(outcome.outliers->axes) + (outcome.outliers->axes == 1 ? " axis)" : " axes)");
    return manhattan_svg(lay_out_manhattan(data));
}

std::string loci_biplot_text(const Options& options, const ScanInputs& in, const ScanOutcome& outcome,
                             const std::vector<std::string>& axis_names, const LociScores& loci)
{
    BiplotData data;
    // The site scores are n x axes, axis by axis.
    const auto n = static_cast<std::size_t>(in.genotypes.individuals());
    // Offsets of the two axes in the site scores: with 50 sites, axis 1 starts at 0 and axis 2 at
    // 50.
    const auto x = static_cast<std::size_t>(options.axis_x - 1) * n, y = static_cast<std::size_t>(options.axis_y - 1) * n;
    for (std::size_t i = 0; i < n; ++i) {
        data.site_x.push_back(outcome.rda.site_scores[x + i]);
        data.site_y.push_back(outcome.rda.site_scores[y + i]);
    }
    // Names in the explanatory table come before those of the genotype file.
    data.site_names = !in.env.site_names.empty() ? in.env.site_names : in.samples;
    add_variables(outcome.summary, options, data);
    data.x_title = axis_names[static_cast<std::size_t>(options.axis_x - 1)];
    data.y_title = axis_names[static_cast<std::size_t>(options.axis_y - 1)];
    data.title = "Biplot of the loci of " + in.file + " and " + display_name(options.env) + " (genome scan)";
    LociDensity density;
    // The layout fills density as well as returning the geometry, so it has to run before the
    // drawing, which takes both.
    const BiplotGeometry g = lay_out_loci_biplot(data, loci, density);
    return biplot_svg(g, &density);
}

} // namespace

std::optional<Problem> run_genome_scan(const Options& options)
{
    // Done before anything is read, so that a clash of names or an existing output does not cost
    // the user a whole scan.
    if (auto refused = check_files(options))
        return refused;
    const int threads = options.threads > 0 ? options.threads : available_cpus();
    ScanInputs in;
    if (auto failure = read_inputs(options, threads, in))
        return failure;
    const std::int32_t n = in.genotypes.individuals();
    DesignMatrix design;
    std::optional<PermutationRestrictions> restrictions;
    // The explanatory table's blocks and plots reach restrictions here; they are handed to the
    // test further down.
    if (auto failure = design_of(options, in.env, in.covariables, n, design, restrictions))
        return failure;
    // Holds pointers to the genotype file and the design, not copies. Both passes use it, so in
    // and design must stay alive and unchanged until the second has ended.
    ScanFileRequest request;
    request.genotypes = &in.genotypes;
    request.design = &design;
    request.env_name = display_name(options.env);
    request.filter = options.scan.filter;
    if (options.scan.outliers)
        request.outliers = *options.scan.outliers;
    // Without permutations the test keeps its defaults, and the restrictions, which concern
    // nothing else, are not passed on.
    if (options.permutations > 0 || !options.permutations_file.empty()) {
        if (auto failure = test_request(options, n, threads, request.test))
            return failure;
        request.test.restrictions = restrictions;
    }
    request.threads = threads;
    std::vector<std::string> notes;
    auto fitted = fit_scan_file(request, notes);
    // Printed before the result is looked at, so the notes are seen even when the fit failed.
    for (const std::string& note : notes)
        std::fprintf(stderr, "species-scores: %s: %s\n", request.env_name.c_str(), note.c_str());
    if (const auto* problem = std::get_if<Problem>(&fitted))
        return *problem;
    // A reference into fitted, which therefore must not be reassigned while the outputs are
    // written.
    const ScanOutcome& outcome = std::get<ScanOutcome>(fitted);
    if (auto refused = check_plot_axes(options, outcome.rda.axes))
        return refused;
    if (options.verbose) {
        const FilterCounts& c = outcome.counts;
        std::fprintf(stderr,
                     "%s: %d individuals, %lld loci read, %lld kept (dropped: %lld missing, %lld MAF, %lld no "
                     "variation), %lld genotypes imputed\n",
                     in.file.c_str(), static_cast<int>(n), static_cast<long long>(c.loci_read),
                     static_cast<long long>(outcome.loci), static_cast<long long>(c.dropped_missing),
                     static_cast<long long>(c.dropped_maf), static_cast<long long>(c.dropped_no_variation),
                     static_cast<long long>(c.genotypes_imputed));
        std::fputs(summary_text(outcome.summary).c_str(), stderr);
    }

    // Collects the outputs as they are opened. A return before commit moves none of them into
    // place.
    RunOutputs outputs;
    std::optional<Problem> refused;
    const std::vector<std::string> axis_names = rda_axis_names(outcome.rda.axes);
    // The second pass: the per-locus table and the species scores, as the
    // chunks come, and what the plots draw of the loci.
    PlottedLoci plotted;
    plotted.places = !options.scan.manhattan.empty();
    plotted.scores = !options.plot.empty();
    // The genotype file is read again only if something needs values for each locus; a summary or
    // site scores come from the fit alone.
    if (!options.scan.loci.empty() || !options.output.empty() || plotted.places || plotted.scores) {
        OutputFile* loci_file = nullptr;
        OutputFile* score_file = nullptr;
        if (!options.scan.loci.empty() && (loci_file = outputs.open(options.scan.loci, options.force, refused)) == nullptr)
            return refused;
        if (!options.output.empty() && (score_file = outputs.open(options.output, options.force, refused)) == nullptr)
            return refused;
        // Declared before LocusOutputs, which keeps pointers to them, so they are destroyed after
        // it. Each is filled only when its file was opened.
        std::optional<StreamSink> loci_sink, score_sink;
        if (loci_file != nullptr)
            loci_sink.emplace(loci_file->stream());
        if (score_file != nullptr)
            score_sink.emplace(score_file->stream());
        LocusOutputs written(loci_sink ? &*loci_sink : nullptr, score_sink ? &*score_sink : nullptr, options, outcome,
                             threads);
        if (auto failure = stream_scan_loci(request, outcome, [&](const LocusScores& chunk) {
                // Plots alone also need this pass, and then there is no file to hold records for.
                // PlottedLoci tests its own flags.
                if (loci_file != nullptr || score_file != nullptr)
                    written.add(chunk);
                plotted.add(chunk, options);
                // An empty optional tells the reader to go on. A failed write does not stop the
                // pass; it waits in the sink.
                return std::optional<Problem>{};
            }))
            return failure;
        // Must come before the sinks are asked for errors, since the last batch is written here
        // and can fail too.
        written.flush();
        if (loci_file != nullptr)
            loci_file->note_write_error(loci_sink->error());
        if (score_file != nullptr)
            score_file->note_write_error(score_sink->error());
    }
    if (!options.site_scores.empty()) {
        OutputFile* file = outputs.open(options.site_scores, options.force, refused);
        if (file == nullptr)
            return refused;
        StreamSink sink(file->stream());
        std::vector<std::string> sites = !in.env.site_names.empty() ? in.env.site_names : in.samples;
        // Sites without a name are called by their number: with 5 individuals and no names at all,
        // they become 1 to 5. The table below needs n names.
        for (std::int32_t i = static_cast<std::int32_t>(sites.size()) + 1; i <= n; ++i)
            sites.push_back(std::to_string(i));
        // The delimiter follows this file's own name, not the format chosen for the score output.
        const Delimiter delimiter =
            format_of_name(options.site_scores) == Format::tsv ? Delimiter::tab : Delimiter::comma;
        write_labelled_table(sink, delimiter, "site", sites, axis_names, outcome.rda.site_scores.data(), n, threads);
        file->note_write_error(sink.error());
    }
    // The plots are stored as the other outputs are, and placed with them.
    const std::pair<const std::string*, std::function<std::string()>> plots[] = {
        {&options.scan.manhattan, [&] { return manhattan_text(options, in, outcome, plotted.genome); }},
        {&options.plot, [&] { return loci_biplot_text(options, in, outcome, axis_names, plotted.biplot); }}};
    // The drawing is behind a function so that it runs only for a plot that was asked for, and
    // after its file could be opened.
    for (const auto& [path, drawn] : plots) {
        if (path->empty())
            continue;
        OutputFile* file = outputs.open(*path, options.force, refused);
        if (file == nullptr)
            return refused;
        file->write(drawn());
    }
    if (!options.summary.empty()) {
        OutputFile* file = outputs.open(options.summary, options.force, refused);
        if (file == nullptr)
            return refused;
        // Takes its numbers from the first pass, so it can be written whether or not the second
        // one ran.
        file->write(scan_summary_json(outcome.summary, loci_summary(outcome),
                                      outlier_summary(outcome, options.scan.outliers ? &*options.scan.outliers : nullptr)));
    }
    if (!options.save_permutations.empty()) {
        OutputFile* file = outputs.open(options.save_permutations, options.force, refused);
        if (file == nullptr)
            return refused;
        // The permutations are there to be saved because test_request asked the test to keep them
        // when this path is set.
        file->write(permutation_lines(outcome.permutations_used, n));
    }
    // Every output is stored before any is moved into place.
    return outputs.commit();
}

} // namespace species_scores
