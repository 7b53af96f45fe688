// The fixed sequence of computing and reporting steps after the dialogue.
#pragma once

#include <cstdint>

#include "core/work_storage.h"
#include "dialogue/io_session.h"

namespace species_scores {

inline constexpr int species_unit = 7;
inline constexpr int fitted_unit = 8;
inline constexpr int output_unit = 9;

// Standardization, correl, console diagnostics, scaling and the species
// score file on unit 9, once each and in this order.
void run_sequence(IoSession& io, WorkStorage& w, std::int32_t isrc, std::int32_t ilay);

} // namespace species_scores
