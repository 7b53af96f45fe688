/*
 * Finds out which format a genotype file has and passes the opening on to that format's own
 * opener. The format comes from the options or else from the path's ending; in the second case up
 * to 4096 bytes are read first, and the file is refused where they look like something else.
 * Format words and endings are translated here too, and a GenotypeProblem is turned into the
 * Problem the front ends show.
 */
#include "genome/genotype_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "genome/byte_source.h"
#include "genome/genotype_formats.h"
#include "system/last_error.h"
#include "system/utf8_files.h"

namespace species_scores {

namespace {

// Only `text` is lowered, so `end` must be given in lower case: "A.VCF" ends with ".vcf", while an
// `end` of ".VCF" would match nothing.
bool ends_with(std::string_view text, std::string_view end)
{
    // Keeps the unsigned subtraction in the loop from wrapping round when the text is the shorter
    // one.
    if (text.size() < end.size())
        return false;
    for (std::size_t i = 0; i < end.size(); ++i) {
        char c = text[text.size() - end.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != end[i])
            return false;
    }
    return true;
}

// What the first bytes of a file look like; none where they settle nothing.
struct Sniffed {
    std::optional<GenotypeFormat> format;
    bool gzip = false;
    std::string what; // for a message
};

// `format` stays empty for gzip, whose contents are not inflated here, and for a head that matches
// nothing, an empty one included.
Sniffed sniff(const std::string& head)
{
    Sniffed s;
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b) {
        s.gzip = true;
        s.what = "gzip-compressed data";
        return s;
    }
    if (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x6c && static_cast<unsigned char>(head[1]) == 0x1b) {
        s.format = GenotypeFormat::bed;
        s.what = "a PLINK .bed";
        return s;
    }
    if (head.starts_with("##fileformat=VCF") || head.starts_with("#CHROM")) {
        s.format = GenotypeFormat::vcf;
        s.what = "a VCF";
        return s;
    }
    // Without a line end in the head, find gives npos and min takes the whole head, so a longer
    // first line is judged by its beginning.
    const std::string_view first(head.data(), std::min(head.find('\n'), head.size()));
    std::vector<std::string_view> fields;
    split_blanks(first, fields);
    if (fields.size() >= 6 && fields[0] == "FID" && fields[1] == "IID" && fields[2] == "PAT" && fields[3] == "MAT") {
        s.format = GenotypeFormat::raw;
        s.what = "a PLINK .raw";
        return s;
    }
    // The minus is let through so that a field such as -9 still counts as a number.
    const bool digits_only = !fields.empty() && std::all_of(fields.begin(), fields.end(), [](std::string_view f) {
        return std::all_of(f.begin(), f.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
    });
    // "0120" is one field of several digits, so .geno; "0 1 2" is three fields, so .lfmm. A lone
    // "0" or "-9" could be a single column of an .lfmm and settles nothing.
    if (digits_only && fields.size() == 1 && fields[0].size() > 1 && fields[0].find('-') == std::string_view::npos) {
        s.format = GenotypeFormat::geno;
        s.what = "a .geno (one character an individual)";
    } else if (digits_only && fields.size() > 1) {
        s.format = GenotypeFormat::lfmm;
        s.what = "an .lfmm (genotypes between blanks)";
    }
    return s;
}

// Any one of the three files leads to the same prefix: "x.bim" gives "x". A path with another
// ending comes back whole, so with the bed format given outright the bare prefix will do.
std::string bed_prefix(const std::string& path)
{
    for (const char* end : {".bed", ".bim", ".fam"})
        if (ends_with(path, end))
            return path.substr(0, path.size() - 4);
    return path;
}

} // namespace

std::string_view format_name(GenotypeFormat format)
{
    switch (format) {
    case GenotypeFormat::lfmm: return "lfmm";
    case GenotypeFormat::geno: return "geno";
    case GenotypeFormat::raw: return "raw";
    case GenotypeFormat::bed: return "bed";
    case GenotypeFormat::vcf: return "vcf";
    }
    // Reached only by a value outside the enumeration.
    return "";
}

std::optional<GenotypeFormat> format_from_word(std::string_view word)
{
    // The match is exact, unlike that of file endings: "vcf" is found, "VCF" is not.
    for (GenotypeFormat f : {GenotypeFormat::lfmm, GenotypeFormat::geno, GenotypeFormat::raw, GenotypeFormat::bed,
                             GenotypeFormat::vcf})
        if (word == format_name(f))
            return f;
    return std::nullopt;
}

std::optional<GenotypeFormat> format_from_name(std::string_view path)
{
    if (ends_with(path, ".lfmm"))
        return GenotypeFormat::lfmm;
    if (ends_with(path, ".geno"))
        return GenotypeFormat::geno;
    if (ends_with(path, ".raw"))
        return GenotypeFormat::raw;
    if (ends_with(path, ".bed") || ends_with(path, ".bim") || ends_with(path, ".fam"))
        return GenotypeFormat::bed;
    if (ends_with(path, ".vcf") || ends_with(path, ".vcf.gz") || ends_with(path, ".vcf.bgz"))
        return GenotypeFormat::vcf;
    return std::nullopt;
}

Problem GenotypeProblem::problem() const
{
    std::string where;
    auto add = [&](const std::string& part) { where.append(where.empty() ? "" : ", ").append(part); };
    // Locus and individual are kept from 0 but shown from 1, while the byte stays an offset from
    // 0: locus 4 named rs7 with byte 12 adds " (locus 5 'rs7', byte 12)" to the text.
    if (locus >= 0)
        add("locus " + std::to_string(locus + 1) + (locus_name.empty() ? "" : " '" + locus_name + "'"));
    if (individual >= 0)
        add("individual " + std::to_string(individual + 1) +
            (individual_name.empty() ? "" : " '" + individual_name + "'"));
    if (byte >= 0)
        add("byte " + std::to_string(byte));
    return Problem{status, file, line, column, where.empty() ? text : text + " (" + where + ")"};
}

std::optional<GenotypeProblem> open_genotypes(const std::string& path, const std::string& display_name,
                                              const GenotypeOptions& options, std::unique_ptr<GenotypeReader>& reader)
{
    // Emptied before any check, so that after a refusal here the caller does not still hold the
    // reader of an earlier file.
    reader.reset();
    const std::optional<GenotypeFormat> named = format_from_name(path);
    const std::optional<GenotypeFormat> format = options.format ? options.format : named;
    if (!format)
        return genotype_refusal(display_name, "the name does not tell the genotype format (.lfmm, .geno, .raw, "
                                              ".bed, .vcf, .vcf.gz): give the format");
    if (options.chunk_loci < 1)
        return genotype_refusal(display_name, "a chunk must hold at least one locus");
    const std::string prefix = *format == GenotypeFormat::bed ? bed_prefix(path) : path;
    const std::string display_prefix = *format == GenotypeFormat::bed ? bed_prefix(display_name) : display_name;
    // For PLINK the bytes examined are those of the .bed even when the user named the .bim or
    // .fam, since sniff knows only the .bed's signature.
    const std::string first_file = *format == GenotypeFormat::bed ? prefix + ".bed" : path;

    // The name's format against the file's first bytes, so that a file
    // misnamed is refused before its bytes are taken for genotypes; a
    // format given outright is the user's decision.
    if (!options.format) {
        errno = 0;
        std::FILE* file = open_file(first_file, "rb");
        if (file == nullptr)
            return genotype_read_failure(*format == GenotypeFormat::bed ? display_prefix + ".bed" : display_name,
                                         "cannot open", last_error_number());
        std::string head(4096, '\0');
        // Cut to the bytes read: the zero bytes left over from a short file would otherwise join
        // its last field, and digits would no longer look like digits.
        head.resize(std::fread(head.data(), 1, head.size(), file));
        std::fclose(file);
        const Sniffed sniffed = sniff(head);
        // Gzip fits only a VCF name. A head that sniff cannot place fits every name and is left to
        // the opener to judge.
        const bool fits = sniffed.gzip ? *format == GenotypeFormat::vcf
                                       : !sniffed.format || *sniffed.format == *format;
        if (!fits)
            return genotype_refusal(
                *format == GenotypeFormat::bed ? display_prefix + ".bed" : display_name,
                "the name says ." + std::string(format_name(*format)) + " but the file looks like " + sniffed.what +
                    ": rename it, or give the format to read it as ." + std::string(format_name(*format)));
    }
    switch (*format) {
    case GenotypeFormat::lfmm: return open_lfmm(path, display_name, options, reader);
    case GenotypeFormat::geno: return open_geno(path, display_name, options, reader);
    case GenotypeFormat::raw: return open_raw(path, display_name, options, reader);
    case GenotypeFormat::bed: return open_bed(prefix, display_prefix, options, reader);
    case GenotypeFormat::vcf: return open_vcf(path, display_name, options, reader);
    }
    return genotype_refusal(display_name, "unknown genotype format");
}

} // namespace species_scores
