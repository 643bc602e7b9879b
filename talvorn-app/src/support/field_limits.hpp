// The limits of the number fields whose values have no physical range of their own: what the
// model, its file and the solver carry.
#pragma once

namespace talvorn::app {

/// Largest coordinate magnitude of a joint, mm: the analysis refuses anything beyond it.
inline constexpr double k_max_coordinate_mm = 1e12;

/// Largest roll angle magnitude of a segment, degrees.
inline constexpr double k_max_roll_degrees = 1e6;

/// Largest magnitude of a load component (N for forces, N·mm for moments). Far beyond any frame
/// (1e15 N is the weight of some 1e11 tonnes), and small enough that what the solve makes of a
/// load stays finite for any model it accepts: moments of a distributed load over the longest
/// segment (under 4e12 mm) stay below 1e28, and the strain energy, which grows as the square of
/// the load (1e30 at most) over the stiffness, keeps some 1e278 of room for the most compliant
/// structure.
inline constexpr double k_max_load = 1e15;

}  // namespace talvorn::app
