// The lines the signal handlers write before the run ends, the same on
// every system.
#pragma once

namespace species_scores {

inline constexpr const char floating_exception_line[] = "Floating Exception\n";
inline constexpr const char abort_line[] = "IOT Trap\n";
inline constexpr const char interrupt_line[] = "Interrupt\n";
inline constexpr const char termination_line[] = "Killed\n";

} // namespace species_scores
