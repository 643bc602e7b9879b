// The BLAS and LAPACK routines the solver calls directly (Fortran interface), and how many threads
// the linear-algebra library runs the dense products of the analysis on, beside what the
// factorisations and solves set for themselves.
#pragma once

// OpenBLAS's own header: its thread settings, openblas_set_num_threads and
// openblas_get_num_threads.
#include <cblas.h>

extern "C" {
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k,
            const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
            const double* beta, double* c, const int* ldc);
void dtrsm_(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
            const int* n, const double* alpha, const double* a, const int* lda, double* b,
            const int* ldb);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
}

namespace talvorn::detail {

/// Leaves the linear-algebra library one thread until the next factorisation or solve applies its
/// own count: for dense products of tall blocks of a few columns, on which several threads mostly
/// wait for each other. The process-wide setting is unchanged.
void blas_one_thread_until_next_solve();

}  // namespace talvorn::detail
