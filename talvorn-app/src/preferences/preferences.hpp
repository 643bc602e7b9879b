// The user's preferences and their file "preferences.json" in the per-user data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>

#include "oskelde/theme.hpp"
#include "platform/environment.hpp"
#include "talvorn/core/model.hpp"

namespace talvorn::app {

enum class Language : std::uint8_t { Fr = 0, En = 1 };
enum class LengthUnit : std::uint8_t { Mm = 0, M = 1 };

/// Meshing rule "Count": this many elements per segment.
struct MeshCount {
  std::uint32_t count = 4;
  friend bool operator==(const MeshCount&, const MeshCount&) = default;
};
/// Meshing rule "Size": a target element length, mm.
struct MeshSize {
  double size = 1.0;
  friend bool operator==(const MeshSize&, const MeshSize&) = default;
};
/// Default meshing rule of segments, stored as {"Count": n} or {"Size": x}.
using MeshRule = std::variant<MeshCount, MeshSize>;

struct Preferences {
  Language lang = Language::Fr;
  oskelde::Settings appearance;
  /// Theme key of older files; read only, turned into the appearance's theme on loading.
  std::optional<std::string> theme;
  LengthUnit length_unit = LengthUnit::Mm;
  /// Name of the material that new segments receive.
  std::optional<std::string> default_material;
  MeshRule mesh = MeshCount{4};
  /// Program version for which the splash was dismissed for good.
  std::optional<std::string> splash_accepted;
  /// Colour of segments without section or material; none: the viewport's default.
  std::optional<Rgb> unassigned_color;
  friend bool operator==(const Preferences&, const Preferences&) = default;
};

/// Where the preferences live: $LOCALAPPDATA/Talvorn/preferences.json, else
/// $XDG_DATA_HOME/Talvorn/preferences.json, else $HOME/.local/share/Talvorn/preferences.json;
/// none when no such folder is known. The variables are those `folders` holds.
std::optional<std::filesystem::path> preferences_path(const UserFolderVariables& folders);
/// The folder of `preferences_path` ("Talvorn" under the same base), where the start-up failure
/// log is written too; none when no such folder is known.
std::optional<std::filesystem::path> preferences_folder(const UserFolderVariables& folders);

/// Reads the text of a preferences file; none when the text is rejected (syntax, types, ranges,
/// duplicate keys, byte-order mark, trailing content...), with the reason in `why` when given.
std::optional<Preferences> parse_preferences(std::string_view text, std::string* why = nullptr);
/// The file's text: pretty JSON, two spaces per level, no final line break, no "theme" key.
std::string preferences_json(const Preferences& prefs);

/// The preferences of the file; the defaults when there is no file or it cannot be used (a file
/// that exists but is rejected is reported as a warning in the log). A path that names no regular
/// file (a pipe, a device, a folder), or a file over 1 MiB, is not read: the text that says so,
/// naming the path, goes to `refusal` when given.
Preferences load_preferences(const UserFolderVariables& folders, std::string* refusal = nullptr);
/// Writes the file, creating its folder; "LOCALAPPDATA introuvable" when no folder is known, else
/// the text of the failed file operation.
tl::expected<void, std::string> save_preferences(const Preferences& prefs,
                                                 const UserFolderVariables& folders);

}  // namespace talvorn::app
