/*
 * Copies a subset of a design's terms into a new design, conditions first, and renumbers columns
 * and term links so that the result stands on its own.
 */
#include "job/design_parts.h"

namespace species_scores {

DesignMatrix design_part(const DesignMatrix& design, const std::vector<std::int32_t>& terms)
{
    DesignMatrix part;
    part.n = design.n;
    std::vector<std::int32_t> order;
    for (std::size_t t = 0; t < design.terms.size(); ++t)
        if (design.terms[t].condition)
            order.push_back(static_cast<std::int32_t>(t));
    order.insert(order.end(), terms.begin(), terms.end());
    const auto n = static_cast<std::size_t>(design.n);
    for (const std::int32_t t : order) {
        Term term = design.terms[static_cast<std::size_t>(t)];
        term.columns.clear();
        // Reads the source's list, because the copy's own columns were just cleared to take new
        // numbers. With n = 3, source column 2 is x[6] to x[8].
        for (const std::int32_t c : design.terms[static_cast<std::size_t>(t)].columns) {
            const auto column = static_cast<std::size_t>(c);
            term.columns.push_back(part.q);
            part.x.insert(part.x.end(), design.x.begin() + static_cast<std::ptrdiff_t>(column * n),
                          design.x.begin() + static_cast<std::ptrdiff_t>((column + 1) * n));
            part.names.push_back(design.names[column]);
            // The term is pushed only after its columns, so the current size of part.terms is the
            // index it will have.
            part.term_of.push_back(static_cast<std::int32_t>(part.terms.size()));
            ++part.q;
            if (term.condition)
                ++part.conditions;
        }
        part.terms.push_back(std::move(term));
    }
    return part;
}

} // namespace species_scores
