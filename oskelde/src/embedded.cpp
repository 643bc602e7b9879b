/*
 * Gives access to files linked into the program: each use of the macro declares the two symbols
 * that bound a file's bytes and defines the function that returns them as a pair of pointers. The
 * bytes are not copied.
 */
#include "embedded.hpp"

// Symbols defined by the generated assembler file of the build.
#define OSKELDE_EMBEDDED(name)                                          \
  extern "C" const unsigned char oskelde_asset_##name[];               \
  extern "C" const unsigned char oskelde_asset_##name##_end[];         \
  namespace oskelde::detail {                                           \
  const EmbeddedFile& embedded_##name() {                               \
    static const EmbeddedFile file{oskelde_asset_##name, oskelde_asset_##name##_end}; \
    return file;                                                        \
  }                                                                     \
  }

// The name is pasted into both symbols, so it has to match the assembler file or the link fails.
OSKELDE_EMBEDDED(geist_regular)
OSKELDE_EMBEDDED(geist_medium)
OSKELDE_EMBEDDED(geist_semibold)
OSKELDE_EMBEDDED(geist_mono_regular)
OSKELDE_EMBEDDED(geist_mono_medium)
OSKELDE_EMBEDDED(dejavu_sans)
OSKELDE_EMBEDDED(dejavu_sans_mono)
OSKELDE_EMBEDDED(symbola)
