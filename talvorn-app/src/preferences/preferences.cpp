/*
 * Turns the user's preferences into JSON text and back, and finds, loads and saves the file that
 * holds them. Loading goes from the folder variables to a path, then to bytes, then to a checked
 * JSON tree whose known keys overwrite a default-built Preferences. The reading helpers throw
 * Reject at the first bad value, and parse_preferences turns that into an empty result with a
 * reason, so no half-read set gets out. Saving builds the text by hand and passes it to the file
 * writer. Unknown keys are skipped on reading and are therefore gone after the next save.
 */
#include "preferences/preferences.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <set>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/log.hpp"
#include "platform/file_io.hpp"
#include "platform/system_errors.hpp"
#include "support/units.hpp"

namespace talvorn::app {

namespace {

using nlohmann::json;

/// A real preferences file holds well under a kilobyte; anything far larger is not one.
constexpr std::uint64_t k_max_preferences_bytes = std::uint64_t{1} << 20;

/// Why a file was rejected; thrown inside the reader only.
struct Reject {
  std::string why;
};

// Being [[noreturn]], it lets a function such as read_mesh end on this call without returning a
// value.
[[noreturn]] void reject(std::string why) { throw Reject{std::move(why)}; }

// An unset variable and an empty one both count as absent, which makes preferences_folder go on to
// its next candidate. With `must_be_absolute` a relative path is dropped too, since it would
// resolve against the current working directory.
std::optional<std::filesystem::path> folder_of(const std::optional<std::string>& value,
                                               bool must_be_absolute) {
  if (!value || value->empty()) return std::nullopt;
  std::filesystem::path p(*value);
  if (must_be_absolute && !p.is_absolute()) return std::nullopt;
  return p;
}

// The result refers into the JSON tree, so it is valid only while that tree lives.
// parse_preferences keeps the tree for its whole run, and its callees compare or copy the text
// before returning.
const std::string& as_string(const json& v, const char* key) {
  if (!v.is_string()) reject(std::string(key) + " : texte attendu");
  return v.get_ref<const std::string&>();
}

// Null is a legitimate "no value" here: it is what optional_string_text writes for an empty
// optional.
std::optional<std::string> as_optional_string(const json& v, const char* key) {
  if (v.is_null()) return std::nullopt;
  return as_string(v, key);
}

float as_float(const json& v, const char* key) {
  if (!v.is_number()) reject(std::string(key) + " : nombre attendu");
  const double d = v.get<double>();
  // Tested on the double, because converting a double outside float's range is undefined
  // behaviour. For example 1e39 is refused, float's largest value being about 3.4e38.
  if (std::fabs(d) > std::numeric_limits<float>::max()) {
    reject(std::string(key) + " : hors limites");
  }
  return static_cast<float>(d);
}

// Accepts whole-number literals only: 4 passes, 4.0 is a JSON real and is refused. With a `max` of
// 255, 255 is returned while 256 and -1 are out of range.
std::uint64_t as_unsigned(const json& v, const char* key, std::uint64_t max) {
  if (!v.is_number_integer()) reject(std::string(key) + " : entier attendu");
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u > max) reject(std::string(key) + " : hors limites");
    return u;
  }
  const auto i = v.get<std::int64_t>();
  // The sign is tested before the cast, which would turn -1 into a huge positive number.
  if (i < 0 || static_cast<std::uint64_t>(i) > max) reject(std::string(key) + " : hors limites");
  return static_cast<std::uint64_t>(i);
}

// Starts from default settings, so an absent key keeps its default and an unknown key has no
// effect. An unknown theme or button style, by contrast, rejects the whole file.
oskelde::Settings read_appearance(const json& v) {
  if (!v.is_object()) reject("appearance : objet attendu");
  oskelde::Settings s;
  for (const auto& [key, value] : v.items()) {
    if (key == "theme") {
      const auto theme = oskelde::theme_from_name(as_string(value, "theme"));
      if (!theme) reject("theme inconnu");
      s.theme = *theme;
    } else if (key == "font_size") {
      s.font_size = as_float(value, "font_size");
    } else if (key == "buttons") {
      const auto style = oskelde::button_style_from_name(as_string(value, "buttons"));
      if (!style) reject("buttons inconnu");
      s.buttons = *style;
    } else if (key == "scale") {
      s.scale = as_float(value, "scale");
    }
  }
  return s;
}

// Exactly one member is required, so that the choice of rule is never ambiguous: {"Count": 8}
// gives MeshCount{8}, while {} or an object with both keys is refused.
MeshRule read_mesh(const json& v) {
  if (!v.is_object() || v.size() != 1) reject("mesh : objet à un seul membre attendu");
  // The size check above guarantees that begin() points at a member.
  const auto member = v.begin();
  const std::string& key = member.key();
  const json& value = member.value();
  if (key == "Count") {
    return MeshCount{static_cast<std::uint32_t>(
        as_unsigned(value, "Count", std::numeric_limits<std::uint32_t>::max()))};
  }
  if (key == "Size") {
    if (!value.is_number()) reject("Size : nombre attendu");
    return MeshSize{value.get<double>()};
  }
  reject("mesh : clé inconnue");
}

std::optional<Rgb> read_color(const json& v) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_array() || v.size() != 3) reject("unassigned_color : trois composantes attendues");
  Rgb c{};
  for (std::size_t i = 0; i < 3; ++i) {
    // The limit of 255 means that the narrowing cast cannot lose anything.
    c[i] = static_cast<std::uint8_t>(as_unsigned(v[i], "unassigned_color", 255));
  }
  return c;
}

/// The value tree of the text, or the reason it is refused. Duplicate keys, which the JSON
/// library would silently collapse, are caught while parsing.
json parse_tree(std::string_view text) {
  // The JSON library skips a UTF-8 byte-order mark by itself, so it has to be caught before
  // parsing. The casts matter where char is signed: there 0xEF would read as a negative number and
  // never match.
  if (text.size() >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    reject("marque d'ordre des octets");
  }
  // One set of seen keys per open object, the innermost last. This keeps "theme" at the top level
  // and "theme" inside "appearance" from counting as duplicates of each other.
  std::vector<std::set<std::string>> keys;
  bool duplicate = false;
  json::parser_callback_t callback = [&](int, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start: keys.emplace_back(); break;
      case json::parse_event_t::object_end:
        if (!keys.empty()) keys.pop_back();
        break;
      case json::parse_event_t::key:
        if (!keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) {
          // Only noted here while parsing runs on, so a syntax error found later is the reason
          // reported, not the duplicate.
          duplicate = true;
        }
        break;
      case json::parse_event_t::array_start:
      case json::parse_event_t::array_end:
      case json::parse_event_t::value: break;
    }
    // True keeps the element; false would drop it from the tree.
    return true;
  };
  // Without exceptions, a syntax error or content after the end of the value gives a discarded
  // tree, which the next line tests.
  json tree = json::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/false);
  if (tree.is_discarded()) reject("JSON invalide");
  if (duplicate) reject("clé en double");
  // Text such as [] or 3 is valid JSON but has no keys to read.
  if (!tree.is_object()) reject("objet attendu");
  return tree;
}

/// The shortest text that reads back as `v`, with ".0" added to a whole number so that it stays
/// a JSON real.
template <typename Real>
std::string real_text(Real v) {
  // The shortest form of a double needs at most 24 characters, so the buffer suffices and `r.ec`
  // is not consulted.
  std::array<char, 64> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), v);
  std::string s(buf.data(), r.ptr);
  // Only digits and a minus sign means a whole number: 100 becomes "100.0", while "1.5" and
  // "1e+20" already read as reals.
  if (s.find_first_not_of("-0123456789") == std::string::npos) s += ".0";
  return s;
}

// Adds the quotes and escapes. Bytes that are not valid UTF-8 become replacement characters, where
// the library's default would throw and make saving fail.
std::string string_text(const std::string& s) {
  return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string optional_string_text(const std::optional<std::string>& s) {
  return s ? string_text(*s) : "null";
}

}  // namespace

std::optional<std::filesystem::path> preferences_path(const UserFolderVariables& folders) {
  auto folder = preferences_folder(folders);
  if (!folder) return std::nullopt;
  return *folder / "preferences.json";
}

// The first usable base wins, and whether it exists on disk is not tested. A relative
// local_app_data is taken as it stands, while the other two are passed over unless absolute.
std::optional<std::filesystem::path> preferences_folder(const UserFolderVariables& folders) {
  std::optional<std::filesystem::path> base = folder_of(folders.local_app_data, false);
  if (!base) base = folder_of(folders.xdg_data_home, true);
  if (!base) {
    if (auto home = folder_of(folders.home, true)) base = *home / ".local" / "share";
  }
  if (!base) return std::nullopt;
  return *base / "Talvorn";
}

// Strict about values, lenient about keys: "{}" yields the defaults, but one bad value refuses the
// whole text. `why` is written only on refusal.
std::optional<Preferences> parse_preferences(std::string_view text, std::string* why) {
  try {
    const json tree = parse_tree(text);
    Preferences p;
    for (const auto& [key, value] : tree.items()) {
      if (key == "lang") {
        const std::string& s = as_string(value, "lang");
        if (s == "Fr") {
          p.lang = Language::Fr;
        } else if (s == "En") {
          p.lang = Language::En;
        } else {
          reject("lang inconnu");
        }
      } else if (key == "appearance") {
        p.appearance = read_appearance(value);
      } else if (key == "length_unit") {
        const std::string& s = as_string(value, "length_unit");
        if (s == "Mm") {
          p.length_unit = LengthUnit::Mm;
        } else if (s == "M") {
          p.length_unit = LengthUnit::M;
        } else {
          reject("length_unit inconnu");
        }
      } else if (key == "default_material") {
        p.default_material = as_optional_string(value, "default_material");
      } else if (key == "mesh") {
        p.mesh = read_mesh(value);
      } else if (key == "splash_accepted") {
        p.splash_accepted = as_optional_string(value, "splash_accepted");
      } else if (key == "unassigned_color") {
        p.unassigned_color = read_color(value);
      } else if (key == "theme") {
        p.theme = as_optional_string(value, "theme");
      }
    }
    // Files of older versions kept only a theme key; it stands when the appearance is untouched.
    if (p.theme && p.appearance == oskelde::Settings{}) {
      // The old key counts only if the whole appearance equals the defaults; a changed font size
      // alone is enough to have it ignored. Any old value but "Dark" and "System" becomes Paper
      // instead of being rejected.
      if (*p.theme == "Dark") {
        p.appearance.theme = oskelde::Theme::Night;
      } else if (*p.theme == "System") {
        p.appearance.theme = oskelde::Theme::System;
      } else {
        p.appearance.theme = oskelde::Theme::Paper;
      }
    }
    // Cleared whether it was used or not, so the old key does not affect later comparisons of
    // Preferences.
    p.theme.reset();
    return p;
  } catch (const Reject& r) {
    if (why != nullptr) *why = r.why;
    return std::nullopt;
  } catch (const json::exception& e) {
    if (why != nullptr) *why = e.what();
    return std::nullopt;
  }
}

// Assembling the text by hand fixes the key order and layout. Text that may need escaping must go
// through string_text, and numbers that must stay reals through real_text.
std::string preferences_json(const Preferences& p) {
  const oskelde::Settings defaults;
  const oskelde::Settings& a = p.appearance;
  // Non-finite values have no JSON form: they are written as the defaults.
  const float font_size = std::isfinite(a.font_size) ? a.font_size : defaults.font_size;
  const float scale = std::isfinite(a.scale) ? a.scale : defaults.scale;
  std::string mesh;
  // A size that is not finite fails this test and holds no MeshCount either, so it ends in the
  // last branch and is written as the default count, 4.
  if (const auto* size = std::get_if<MeshSize>(&p.mesh); size && std::isfinite(size->size)) {
    mesh = "    \"Size\": " + real_text(size->size) + "\n";
  } else if (const auto* count = std::get_if<MeshCount>(&p.mesh)) {
    mesh = "    \"Count\": " + std::to_string(count->count) + "\n";
  } else {
    mesh = "    \"Count\": " + std::to_string(MeshCount{}.count) + "\n";
  }
  std::string color = "null";
  if (p.unassigned_color) {
    const Rgb& c = *p.unassigned_color;
    // std::to_string promotes each byte to int, so 64 is written as "64" and not as the character
    // "@".
    color = "[\n    " + std::to_string(c[0]) + ",\n    " + std::to_string(c[1]) + ",\n    " +
            std::to_string(c[2]) + "\n  ]";
  }
  std::string out = "{\n";
  out += "  \"lang\": \"" + std::string(p.lang == Language::En ? "En" : "Fr") + "\",\n";
  out += "  \"appearance\": {\n";
  out += "    \"theme\": " + string_text(std::string(oskelde::theme_name(a.theme))) + ",\n";
  out += "    \"font_size\": " + real_text(font_size) + ",\n";
  out += "    \"buttons\": " + string_text(std::string(oskelde::button_style_name(a.buttons))) +
         ",\n";
  out += "    \"scale\": " + real_text(scale) + "\n";
  out += "  },\n";
  out += "  \"length_unit\": \"" + std::string(p.length_unit == LengthUnit::M ? "M" : "Mm") +
         "\",\n";
  out += "  \"default_material\": " + optional_string_text(p.default_material) + ",\n";
  out += "  \"mesh\": {\n" + mesh + "  },\n";
  out += "  \"splash_accepted\": " + optional_string_text(p.splash_accepted) + ",\n";
  out += "  \"unassigned_color\": " + color + "\n";
  out += "}";
  return out;
}

// Each failure ends in the defaults, so the caller need not handle errors. A missing folder or
// file is silent, and an unreadable or rejected one is logged. Only a refusal by the file reader
// reaches `refusal`; a parse error goes to the log alone.
Preferences load_preferences(const UserFolderVariables& folders, std::string* refusal) {
  const auto path = preferences_path(folders);
  if (!path) return {};
  std::error_code ec;
  // With `ec` given, an error during the check counts as "no file" instead of throwing.
  if (!std::filesystem::exists(*path, ec)) return {};
  const auto bytes = read_file_bytes(path->string(), k_max_preferences_bytes);
  if (!bytes) {
    app_logger()->warn("préférences illisibles ({}) : {} ; valeurs par défaut", path->string(),
                       bytes.error().message);
    if (bytes.error().refused && refusal != nullptr) {
      *refusal = bytes.error().message +
                 std::string(tr(" — préférences par défaut", " — default preferences"));
    }
    return {};
  }
  // The view shares the buffer of `bytes`, which must outlive the parsing.
  const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  std::string why;
  auto prefs = parse_preferences(text, &why);
  if (!prefs) {
    app_logger()->warn("préférences refusées ({}) : {} ; valeurs par défaut", path->string(), why);
    return {};
  }
  return *prefs;
}

tl::expected<void, std::string> save_preferences(const Preferences& prefs,
                                                 const UserFolderVariables& folders) {
  const auto path = preferences_path(folders);
  if (!path) return tl::unexpected(std::string("LOCALAPPDATA introuvable"));
  // The folder comes first: on a first run it may not exist yet, and the file could not be created
  // in it.
  const std::error_code ec = create_folders(path->parent_path());
  if (ec) return tl::unexpected(path->parent_path().string() + " : " + system_error_text(ec.value()));
  const std::string text = preferences_json(prefs);
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  if (auto error = write_file_bytes(path->string(), bytes)) {
    return tl::unexpected(path->string() + " : " + *error);
  }
  return {};
}

}  // namespace talvorn::app
