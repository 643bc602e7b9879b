#include "spatial_hash.hpp"

#include <bit>
#include <cmath>

#include "talvorn/core/numeric.hpp"

namespace talvorn::detail {
namespace {

// Below this quotient every integer is exact in a double and cell ± a few never overflows.
constexpr double k_exact_limit = 4611686018427387904.0;  // 2^62

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
  // splitmix64 finaliser over the running value.
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ULL;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebULL;
  h ^= h >> 31;
  return h;
}

}  // namespace

AxisCell axis_cell(double x, double cell) {
  const double q = std::floor(x / cell);
  if (std::fabs(q) < k_exact_limit) return {saturating_cast<std::int64_t>(q), false};
  // +0.0 and -0.0 cannot get here (their quotient is 0), so equal coordinates have equal bits.
  return {std::bit_cast<std::int64_t>(x), true};
}

AxisRange axis_range(double x, double cell) {
  const AxisCell own = axis_cell(x, cell);
  if (own.exact) return {own, 1};
  // Never fewer than the cell and its two neighbours; more when rounding of x ± cell reaches past
  // them. Where the grid stops being exact x ± cell rounds back to x, so neither end can turn exact
  // while x is not; an end that overflows keeps the plain neighbour.
  std::int64_t lo = own.value - 1;
  std::int64_t hi = own.value + 1;
  const double below = x - cell;
  const double above = x + cell;
  if (std::isfinite(below)) {
    const AxisCell c = axis_cell(below, cell);
    if (!c.exact && c.value < lo) lo = c.value;
  }
  if (std::isfinite(above)) {
    const AxisCell c = axis_cell(above, cell);
    if (!c.exact && c.value > hi) hi = c.value;
  }
  return {{lo, false}, hi - lo + 1};
}

std::size_t CellKeyHash::operator()(const CellKey& key) const noexcept {
  std::uint64_t h = 0;
  for (const AxisCell& a : key.axes) {
    h = mix(h, static_cast<std::uint64_t>(a.value));
    h = mix(h, a.exact ? 1u : 0u);
  }
  return static_cast<std::size_t>(h);
}

bool SpatialHash::finite(const Vec3& p) {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
}

SpatialHash::SpatialHash(const std::vector<Vec3>& points, double cell) : cell_(cell) {
  constexpr std::size_t none = static_cast<std::size_t>(-1);
  std::vector<std::size_t> cell_of(points.size(), none);
  std::vector<std::size_t> count;
  cells_.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Vec3& p = points[i];
    if (!finite(p)) continue;
    const CellKey key{{axis_cell(p[0], cell), axis_cell(p[1], cell), axis_cell(p[2], cell)}};
    const auto [it, inserted] = cells_.try_emplace(key, count.size());
    if (inserted) count.push_back(0);
    cell_of[i] = it->second;
    ++count[it->second];
  }
  start_.assign(count.size() + 1, 0);
  for (std::size_t c = 0; c < count.size(); ++c) start_[c + 1] = start_[c] + count[c];
  members_.resize(start_.back());
  std::vector<std::size_t> fill(start_.begin(), start_.end() - 1);
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (cell_of[i] != none) members_[fill[cell_of[i]]++] = i;
  }
}

}  // namespace talvorn::detail
