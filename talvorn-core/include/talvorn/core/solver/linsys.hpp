// Sparse symmetric positive-definite systems: one factorisation, then solves for one or several
// right-hand sides; the route they take, the process-wide parallelism of the linear-algebra
// library, and the start-up of both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace talvorn {

/// One entry of a sparse matrix; repeated positions add up.
struct Triplet {
  std::size_t row = 0;
  std::size_t col = 0;
  double value = 0.0;
  friend bool operator==(const Triplet&, const Triplet&) = default;
};

/// Cholesky factorisation L·Lᵀ of a symmetric positive-definite matrix under a fill-reducing
/// permutation. Owns the factor; movable, not copyable. Use it on one thread at a time.
enum class SparseSolveRoute;

class SparseFactor {
 public:
  struct Impl;
  explicit SparseFactor(std::unique_ptr<Impl> impl);
  SparseFactor(SparseFactor&&) noexcept;
  SparseFactor& operator=(SparseFactor&&) noexcept;
  SparseFactor(const SparseFactor&) = delete;
  SparseFactor& operator=(const SparseFactor&) = delete;
  ~SparseFactor();

  /// Dimension n of the system.
  std::size_t dimension() const;
  /// Floating-point operations of the numeric factorisation.
  double flop_count() const;
  /// Stored entries of L.
  double factor_entries() const;
  /// Wall-clock seconds of the numeric factorisation alone, without building the matrix and
  /// analysing it.
  double numeric_seconds() const;
  /// BLAS threads the numeric factorisation ran with; its solves use as many (fewer when the
  /// setting has been lowered since). Results are bit-identical from run to run for one count.
  int threads() const;
  /// The route that made the factor, which its solves take.
  SparseSolveRoute route() const;

  /// The library's factor, for the solves in the same source file only.
  const Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

/// Factorises the n × n matrix given by `triplets` (both triangles or one; repeated positions
/// summed; only the upper triangle is read). Nothing when an index is not below n, a value is not
/// finite, memory runs out, or the matrix is not positive definite, including a pivot that is
/// positive only by rounding (tiny against its own diagonal entry). Rounding can also leave a
/// free rigid-body motion with a pivot that looks sound: callers that have the structure check
/// `has_free_rigid_motion` (assembly.hpp) first.
std::optional<SparseFactor> factor_sparse_spd(std::size_t n, const std::vector<Triplet>& triplets);

/// The same, taking the list: its memory is given back as soon as the matrix is built, before the
/// factor needs its own (the list is left empty).
std::optional<SparseFactor> factor_sparse_spd(std::size_t n, std::vector<Triplet>&& triplets);

/// The same on exactly `threads` BLAS threads (at least 1) whatever the machine's load, for
/// checking that results depend on the thread count alone. Large factors on several threads share
/// the tree of the factor among the threads; the factor is then the same for any such count.
std::optional<SparseFactor> factor_sparse_spd_on_threads(std::size_t n,
                                                         const std::vector<Triplet>& triplets,
                                                         int threads);

/// Why a factorisation gave no factor.
enum class FactorFailureKind {
  /// The matrix is not positive definite, or holds an index out of range or a value that is no
  /// number: to a frame's analysis, a mechanism.
  NotDefinite,
  /// Memory ran out, or the factor that the analysis sized would not fit in what the process may
  /// still take (`memory_room_now`), in which case the numeric factorisation was not started.
  OutOfMemory,
};

/// What a failed factorisation reports to the callers that ask.
struct FactorFailure {
  FactorFailureKind kind = FactorFailureKind::NotDefinite;
  /// When out of memory: the bytes the step asked for (the factor and its work space once the
  /// analysis has sized it, the compressed matrix before).
  double bytes = 0.0;
  friend bool operator==(const FactorFailure&, const FactorFailure&) = default;
};

/// Where the upper triangle of a symmetric n × n matrix may hold entries, column by column: the
/// rows of column j, ascending and none above j, are `rows[column_starts[j]]` up to
/// `rows[column_starts[j + 1]]` (excluded). `column_starts` holds n + 1 values from 0.
struct SparsePattern {
  std::size_t n = 0;
  std::vector<std::int64_t> column_starts;
  std::vector<std::int64_t> rows;
  friend bool operator==(const SparsePattern&, const SparsePattern&) = default;
};

/// Unknowns in groups of consecutive ones coupled to the same others (the degrees of freedom of one
/// node of a frame), and which groups the matrix couples.
struct GroupedPattern {
  /// Group g holds the unknowns `group_starts[g]` up to `group_starts[g + 1]` (excluded): one value
  /// more than there are groups, from 0 up to the number of unknowns.
  std::vector<std::int64_t> group_starts;
  /// The groups' graph, upper triangle: column g lists g and the lower groups coupled to it.
  SparsePattern groups;
  friend bool operator==(const GroupedPattern&, const GroupedPattern&) = default;
};

/// Works out the fill-reducing order that a factorisation of a large system takes, and the
/// structure of its factor, from its groups' graph, on a thread of its own started at
/// construction, so that both are ready by the time the caller has the matrix's values. A matrix
/// with an entry outside that structure (the groups' graph and the fill it makes) is factorised
/// in the order alone. The last graph worked out is kept with its order and structure, which the
/// same graph next time takes at once. `take` waits for the order; the destructor too, when
/// nobody took it.
/// Without a thread to start, `take` does the work on the calling thread. Whatever `pattern`
/// reads must outlive the object. Once `stop` is asked the work ends after its current step (the
/// partitioner runs to its end) with no order.
class OrderingAhead {
 public:
  /// Whether a factorisation of n unknowns takes such an order: below that, and on the reference
  /// route, the minimum degree ordering is used.
  static bool pays(std::size_t n);

  explicit OrderingAhead(std::function<GroupedPattern()> pattern, std::stop_token stop = {});
  OrderingAhead(const OrderingAhead&) = delete;
  OrderingAhead& operator=(const OrderingAhead&) = delete;
  ~OrderingAhead();

  /// The order, unknown by unknown, first eliminated first; empty when the pattern is malformed
  /// (empty or unordered groups, a graph that does not fit them), the partitioner cannot run, or
  /// it was already taken.
  std::vector<std::int64_t> take();

 private:
  friend std::optional<SparseFactor> factor_sparse_spd(std::size_t, std::vector<Triplet>&&,
                                                       OrderingAhead*, FactorFailure*,
                                                       std::stop_token);
  struct Worked;
  // The order and, when it could be worked out, the factor's structure in that order.
  std::unique_ptr<Worked> take_all();
  std::unique_ptr<Worked> run();

  std::function<GroupedPattern()> pattern_;
  std::stop_token stop_;
  std::unique_ptr<Worked> result_;
  std::thread thread_;
  bool taken_ = false;
};

/// `factor_sparse_spd` in the order and structure `ahead` works out, waited for before the
/// matrix is built; without `ahead` (null), the plain factorisation. An order that is no
/// permutation of the n unknowns is not used (the matrix is then ordered itself), nor a structure
/// that an entry falls outside: a wrong grouping can cost fill, never a wrong factor. When the
/// groups are those the factorisation finds in the matrix itself, the factor is the one
/// `factor_sparse_spd` gives. Once `stop` is asked the work ends at its next step, or at the next
/// supernode of the numeric factorisation, with nothing: a caller that asked tells that end from
/// a matrix that cannot be factorised by its own request.
std::optional<SparseFactor> factor_sparse_spd(std::size_t n, std::vector<Triplet>&& triplets,
                                              OrderingAhead* ahead, std::stop_token stop = {});

/// The same, telling `failure` (when not null) why nothing came: a matrix that is not positive
/// definite, or memory. A factor whose size, known once the matrix is analysed, exceeds what the
/// process may still take is refused then, before its values are allocated.
std::optional<SparseFactor> factor_sparse_spd(std::size_t n, std::vector<Triplet>&& triplets,
                                              OrderingAhead* ahead, FactorFailure* failure,
                                              std::stop_token stop = {});

/// Solves L·Lᵀ·x = b. `b` must hold exactly n values (anything else is a violated invariant and
/// throws std::logic_error). Nothing when `b` or the solution holds a value that is not finite.
std::optional<std::vector<double>> solve_with_factor(const SparseFactor& factor,
                                                     const std::vector<double>& b);

/// Solves for several right-hand sides in one pass over the factor; same rules as
/// `solve_with_factor`, results in the order of `rhs`.
std::optional<std::vector<std::vector<double>>> solve_block_with_factor(
    const SparseFactor& factor, const std::vector<std::vector<double>>& rhs);

/// Solves in place for `count` right-hand sides stored one after the other in `block` (column j
/// at j·n, n·count values), replacing them with the solutions. The factor keeps its solve
/// workspaces between calls, so repeated solves of one block size allocate nothing. False when a
/// right-hand side or a solution holds a value that is not finite (the block is then
/// unspecified).
bool solve_columns_in_place(const SparseFactor& factor, double* block, std::size_t count);

/// Solves for `count` right-hand sides stored by rows (value j of row i at i·count + j, n·count
/// values) into `x`, stored the same way; `b` and `x` may not overlap. The whole block goes
/// through each dense block of the factor at once, read straight from the factor, its columns
/// shared among the factor's threads. Results are a function of the factor and the block alone
/// (the same from run to run and for any thread count), equal to those of
/// `solve_columns_in_place` up to rounding. False when a right-hand side or a solution holds a
/// value that is not finite (`x` is then unspecified), and once `stop` is asked, which a solve
/// through the factor's tree looks at between its supernodes.
bool solve_rows(const SparseFactor& factor, const double* b, double* x, std::size_t count,
                std::stop_token stop = {});

/// How factorisations reach their factor and solves their solutions. Both give the same failures;
/// their solutions agree to rounding.
enum class SparseSolveRoute {
  /// The fast route: orders worked out ahead on the nodes' graph, the factor's tree shared among
  /// threads, solves by row blocks.
  Fast,
  /// The sparse library's own: its minimum degree order, supernodal factorisation and solve, on
  /// the BLAS's threads. Slower, and more memory on large frames; kept to check the fast route.
  Reference,
};

/// The route of the factorisations that start from now on (process-wide; a factor's solves take
/// the route that made it). Fast until set.
SparseSolveRoute sparse_solve_route();
void set_sparse_solve_route(SparseSolveRoute route);

/// The program's environment variables that concern the linear algebra, as the program read
/// them (raw values, none when unset); the linear algebra never reads the environment itself.
struct LinearAlgebraVariables {
  /// `TALVORN_SOLVER`.
  std::optional<std::string> solver;
  /// `TALVORN_THREADS`.
  std::optional<std::string> threads;
  friend bool operator==(const LinearAlgebraVariables&, const LinearAlgebraVariables&) = default;
};

/// What the environment asks of the linear algebra.
struct LinearAlgebraEnvironment {
  /// `TALVORN_SOLVER=reference` chooses the reference route; unset or any other value, the fast.
  SparseSolveRoute route = SparseSolveRoute::Fast;
};

/// The settings for the value of `TALVORN_SOLVER` (null when unset).
LinearAlgebraEnvironment linear_algebra_environment_from(const char* solver);

/// Sets the linear algebra up for the process from the variables the program read: applies the
/// route and the worker count (`set_worker_count` from `TALVORN_THREADS`), and hands the sparse
/// library's large allocations the huge-page hint. Call once at start-up, from `main`, before
/// any other thread runs (the library's configuration record is not guarded). Without it, the
/// fast route and every processor, without the hint. Returns the settings applied.
LinearAlgebraEnvironment start_linear_algebra(const LinearAlgebraVariables& variables);

/// Threads the linear-algebra library may use inside one factorisation or solve (process-wide).
/// Until set, the processors, at most 8. Each factorisation takes fewer when the process may run
/// on fewer processors and when the factor is small, and its solves keep its count. Other work on
/// the machine does not lower it: its threads wait for each other asleep, so sharing processors
/// costs them their share of the time alone.
int linear_algebra_threads();
/// Sets that number (1 = sequential); values below 1 are read as 1.
void set_linear_algebra_threads(int threads);

}  // namespace talvorn
