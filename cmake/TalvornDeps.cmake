# Every dependency comes from the Debian packages that scripts/setup installs.
find_package(PkgConfig REQUIRED)
find_package(Eigen3 3.4 REQUIRED NO_MODULE)
find_package(tl-expected REQUIRED)
find_package(fmt REQUIRED)
find_package(Threads REQUIRED)
# The header-only ones leave no library file in the link: their licences come from a header.
get_target_property(eigen_include Eigen3::Eigen INTERFACE_INCLUDE_DIRECTORIES)
find_file(TALVORN_EIGEN_HEADER Eigen/Core PATHS ${eigen_include} NO_DEFAULT_PATH REQUIRED)
find_file(TALVORN_EXPECTED_HEADER tl/expected.hpp REQUIRED)
talvorn_licensed_files(${TALVORN_EIGEN_HEADER} ${TALVORN_EXPECTED_HEADER})
if(TALVORN_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(TALVORN_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# CHOLMOD (SuiteSparse) with OpenBLAS as its BLAS. The solver sets SuiteSparse's configuration
# record (its own library), OpenBLAS's thread count (its header cblas.h) and the OpenMP runtime
# that CHOLMOD runs on (omp.h, which comes with the compiler).
find_path(CHOLMOD_INCLUDE_DIR cholmod.h PATH_SUFFIXES suitesparse REQUIRED)
find_library(CHOLMOD_LIBRARY cholmod REQUIRED)
find_library(SUITESPARSECONFIG_LIBRARY suitesparseconfig REQUIRED)
find_library(OPENBLAS_LIBRARY openblas REQUIRED)
find_package(OpenMP REQUIRED COMPONENTS CXX)
if(NOT TARGET Talvorn::cholmod)
  add_library(Talvorn::cholmod INTERFACE IMPORTED)
  set_target_properties(Talvorn::cholmod PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES ${CHOLMOD_INCLUDE_DIR}
    INTERFACE_LINK_LIBRARIES "${CHOLMOD_LIBRARY};${SUITESPARSECONFIG_LIBRARY};${OPENBLAS_LIBRARY}")
endif()
