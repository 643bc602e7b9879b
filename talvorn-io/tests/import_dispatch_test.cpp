#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "talvorn/io/wireframe.hpp"

namespace talvorn::io {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(ClassifyExtension, RecognisesStepAndIgesCaseInsensitively) {
  struct Case {
    const char* ext;
    CadFormat::Kind kind;
    const char* other;
  };
  const Case cases[] = {
      {"STP", CadFormat::Kind::Step, ""},   {"Step", CadFormat::Kind::Step, ""},
      {"stp", CadFormat::Kind::Step, ""},   {"IGS", CadFormat::Kind::Iges, ""},
      {"iges", CadFormat::Kind::Iges, ""},  {"bak", CadFormat::Kind::Other, "bak"},
      {"DXF", CadFormat::Kind::Other, "dxf"}, {"", CadFormat::Kind::Other, ""},
      // Only A to Z fold: the accented capital stays as it is.
      {"ST\xC9P", CadFormat::Kind::Other, "st\xC9p"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const CadFormat f = classify_extension(c.ext);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.other, c.other);
  }
}

TEST(ImportFile, DispatchesOnTheLastExtension) {
  const auto empty = bytes_of("");
  struct Case {
    const char* name;
    bool ok;
    const char* error;  // display text when refused
  };
  const Case cases[] = {
      {"Cadre.STP", true, ""},
      {"cadre.Step", true, ""},
      {"A.IGS", true, ""},
      {"b.iges", true, ""},
      {"step", true, ""},  // no dot: the whole name is the extension
      {"archive.step.bak", false, "Format non reconnu : bak"},
      {"readme", false, "Format non reconnu : readme"},
      {"plan.DXF", false, "Format non reconnu : dxf"},
      {"fin.", false, "Format non reconnu : "},
      {"x.ST\xC9P", false, "Format non reconnu : st\xC3\x89p"},  // a Latin-1 name
      {"x.ST\xC3\x89P", false, "Format non reconnu : st\xC3\x89p"},  // the same in UTF-8
      {"x.ST\xC3P", false, "Format non reconnu : st\xC3\x83p"},  // not UTF-8: one character per byte
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = import_file(c.name, empty);
    if (c.ok) {
      // An empty STEP text has no DATA section; an empty IGES text is the IGES reader's rule.
      if (!r) {
        EXPECT_EQ(r.error().kind, ImportError::Kind::Invalid);
      }
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind, ImportError::Kind::UnsupportedFormat);
      EXPECT_EQ(import_error_text(r.error()), c.error);
    }
  }
}

TEST(DecodeLatin1, OneCharacterPerByte) {
  const std::vector<std::uint8_t> e9{0xE9};
  EXPECT_EQ(decode_latin1(e9), std::string("\xE9"));
  EXPECT_EQ(latin1_to_utf8(decode_latin1(e9)), "é");
  const std::vector<std::uint8_t> utf8{0xC3, 0xA9};
  const std::string two = decode_latin1(utf8);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(latin1_to_utf8(two), "Ã©");
  EXPECT_EQ(decode_latin1({}), "");
}

TEST(ImportErrorText, FrenchDisplays) {
  EXPECT_EQ(import_error_text({ImportError::Kind::Io, "refusé"}), "Erreur d'accès au fichier : refusé");
  EXPECT_EQ(import_error_text({ImportError::Kind::Invalid, "section DATA introuvable"}),
            "Fichier invalide : section DATA introuvable");
}

}  // namespace
}  // namespace talvorn::io
