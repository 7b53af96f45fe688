#include "table/cell_number.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <string>

#include "io/char_class.h"
#include "io/exact_decimal.h"
#include "io/number_scan.h"
#include "io/plain_decimal.h"
#include "io/text_cursor.h"

namespace species_scores {

namespace {

constexpr std::array<std::string_view, 9> missing_marks = {"na", "nan", "n/a", "#n/a", "inf", "-inf", ".", "-", "?"};

bool is_missing_mark(std::string_view text)
{
    if (text.size() > 4)
        return false;
    for (const std::string_view mark : missing_marks) {
        if (mark.size() != text.size())
            continue;
        bool same = true;
        for (std::size_t i = 0; i < mark.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(text[i])) == mark[i];
        if (same)
            return true;
    }
    return false;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The parts of [sign] digits [mark digits] [e [sign] digits], or false
// for any other text.
struct NumberText {
    bool negative = false;
    std::size_t mark_at = std::string_view::npos;
    bool exponent_negative = false;
    std::int64_t exponent = 0; // held at a bound far beyond the double range
    std::uint64_t mantissa = 0;
    int significant = 0; // digits from the first nonzero one
    std::int64_t scale = 0; // mantissa x 10^scale is the value without its exponent
};

bool parse_number_text(std::string_view text, NumberText& n)
{
    std::size_t i = 0;
    if (i < text.size() && is_sign(text[i]))
        n.negative = text[i++] == '-';
    bool any_digit = false;
    auto digits = [&](bool fraction) {
        for (; i < text.size() && is_digit(text[i]); ++i) {
            any_digit = true;
            if (n.significant == 0 && text[i] == '0') {
                if (fraction)
                    --n.scale;
                continue;
            }
            if (n.significant < 19)
                n.mantissa = n.mantissa * 10 + static_cast<std::uint64_t>(text[i] - '0');
            else if (!fraction)
                ++n.scale;
            if (n.significant < 19 && fraction)
                --n.scale;
            ++n.significant;
        }
    };
    digits(false);
    if (i < text.size() && (text[i] == '.' || text[i] == ',')) {
        n.mark_at = i++;
        digits(true);
    }
    if (!any_digit)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && is_sign(text[i]))
            n.exponent_negative = text[i++] == '-';
        if (i == text.size() || !is_digit(text[i]))
            return false;
        for (; i < text.size() && is_digit(text[i]); ++i)
            if (n.exponent < 1000000000)
                n.exponent = n.exponent * 10 + (text[i] - '0');
    }
    return i == text.size();
}

// The general conversion: the dialogue's own scan over the text with a
// decimal point.
CellKind convert_by_reader(std::string_view text, const NumberText& n, double& value)
{
    std::string copy(text);
    if (n.mark_at != std::string_view::npos)
        copy[n.mark_at] = '.';
    TextCursor cursor(copy);
    ScannedNumber number;
    if (scan_number(cursor, false, number) || number.null || number.repeat != 0 || !cursor.at_end()) {
        // Only an exponent beyond the reader's bound gets here.
        if (!n.exponent_negative)
            return CellKind::out_of_range;
        value = 0.0;
        return CellKind::number;
    }
    if (std::isinf(number.value))
        return CellKind::out_of_range;
    value = number.value;
    return CellKind::number;
}

} // namespace

bool is_gap(std::string_view text)
{
    text = trimmed(text);
    return text.empty() || is_missing_mark(text);
}

CellReading read_cell(std::string_view text, DecimalMark mark, double& value)
{
    // The plain road first: a plain decimal short enough for the exact
    // road is never a gap, and has no blanks around it.
    const char* const end = text.data() + text.size();
    const PlainDigits plain = scan_plain_digits(text.data(), end, mark == DecimalMark::comma ? ',' : '.');
    if (plain.stop == end && is_exact_plain(plain)) {
        value = exact_decimal(plain.negative, plain.mantissa, plain.exponent);
        if (!plain.marked)
            return {CellKind::number, DecimalMark::undecided};
        return {CellKind::number, mark == DecimalMark::comma ? DecimalMark::comma : DecimalMark::point};
    }
    if (is_gap(text))
        return {CellKind::gap, DecimalMark::undecided};
    text = trimmed(text);
    NumberText n;
    if (!parse_number_text(text, n))
        return {CellKind::name, DecimalMark::undecided};
    DecimalMark carried = DecimalMark::undecided;
    if (n.mark_at != std::string_view::npos)
        carried = text[n.mark_at] == '.' ? DecimalMark::point : DecimalMark::comma;
    if (carried != DecimalMark::undecided && mark != DecimalMark::undecided && carried != mark)
        return {CellKind::other_mark, carried};
    // The short road: exact operands and one rounding, the correctly
    // rounded value that the reader's conversion gives too.
    const std::int64_t exponent = n.scale + (n.exponent_negative ? -n.exponent : n.exponent);
    if (n.significant <= 19 && is_exact_decimal(n.mantissa, exponent)) {
        value = exact_decimal(n.negative, n.mantissa, exponent);
        return {CellKind::number, carried};
    }
    return {convert_by_reader(text, n, value), carried};
}

} // namespace species_scores
