// Files built into the library by the assembler (.incbin): the font faces.
#pragma once

namespace oskelde::detail {

struct EmbeddedFile {
  const unsigned char* begin;
  const unsigned char* end;
};

const EmbeddedFile& embedded_geist_regular();
const EmbeddedFile& embedded_geist_medium();
const EmbeddedFile& embedded_geist_semibold();
const EmbeddedFile& embedded_geist_mono_regular();
const EmbeddedFile& embedded_geist_mono_medium();
const EmbeddedFile& embedded_dejavu_sans();
const EmbeddedFile& embedded_dejavu_sans_mono();
const EmbeddedFile& embedded_symbola();

}  // namespace oskelde::detail
