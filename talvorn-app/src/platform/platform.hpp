// What the application asks of the platform: native file dialogs, the clipboard, opening a file
// with its default application and repaint requests, behind one interface that the program fills
// with the real services and the tests with fakes; and the process-wide queue that carries the
// outcomes of dialogs and file writes to the next frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace talvorn::app {

/// What a dialog or a write belongs to; carried unchanged into its event.
enum class FileKind : std::uint8_t {
  OpenProject = 0,
  SaveProject = 1,
  ImportCad = 2,
  ExportIges = 3,
  ExportStep = 4,
  ExportNastran = 5,
  ExportParaView = 6,
  HtmlReport = 7,
  AnimationGif = 8,
  AnimationAvi = 9,
};

using Bytes = std::vector<std::uint8_t>;

/// A file chosen in the open dialog, read whole.
struct FileOpened {
  FileKind kind = FileKind::OpenProject;
  std::string path;
  Bytes bytes;
  friend bool operator==(const FileOpened&, const FileOpened&) = default;
};
/// A path chosen in the save dialog; nothing written yet.
struct SavePathChosen {
  FileKind kind = FileKind::OpenProject;
  std::string path;
  friend bool operator==(const SavePathChosen&, const SavePathChosen&) = default;
};
/// `write_file` wrote its files; `status` is for the status line.
struct FileWritten {
  FileKind kind = FileKind::OpenProject;
  std::string path;
  std::string status;
  friend bool operator==(const FileWritten&, const FileWritten&) = default;
};
/// Reading or writing failed.
struct Failed {
  std::string message;
  friend bool operator==(const Failed&, const Failed&) = default;
};
using PlatformEvent = std::variant<FileOpened, SavePathChosen, FileWritten, Failed>;

/// An entry of a dialog's type list: its name and extensions without the dot.
struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const DialogFilter&, const DialogFilter&) = default;
};
using FileFilter = DialogFilter;

DialogFilter dialog_filter(std::string_view name, std::vector<std::string> extensions);

/// A file for `write_file` to write.
struct SaveRequest {
  /// Content of the main file.
  Bytes bytes;
  /// Name proposed by the save dialog.
  std::string file_name;
  std::vector<DialogFilter> filters;
  /// Further files written into the folder of the main file, before it.
  std::vector<std::pair<std::string, Bytes>> companions;
  /// Status text of the written-file event; every "{path}" becomes the written path.
  std::string status;
  /// Target path; when absent the save dialog asks for it.
  std::optional<std::string> path;
  /// Folder the save dialog opens in.
  std::optional<std::string> start_dir;
  /// Open the written file with the system's default application.
  bool open_after = false;
  FileKind kind = FileKind::SaveProject;
};
using WriteRequest = SaveRequest;

/// Receives the path chosen in a dialog, or none when it was cancelled.
using DialogDone = std::function<void(std::optional<std::string>)>;

/// The platform's services. `run_*_dialog` block the calling thread until the dialog closes;
/// `begin_*_dialog` show it and return, and call `done` once it closes, possibly on another
/// thread (by default they run the blocking dialog and call `done` at once). `request_repaint`
/// may be called from any thread, inside or outside a frame.
class PlatformServices {
 public:
  virtual ~PlatformServices() = default;
  virtual void begin_open_dialog(const std::vector<DialogFilter>& filters,
                                 const std::optional<std::string>& start_dir, DialogDone done) {
    done(run_open_dialog(filters, start_dir));
  }
  virtual void begin_save_dialog(std::string_view default_name,
                                 const std::vector<DialogFilter>& filters,
                                 const std::optional<std::string>& start_dir, DialogDone done) {
    done(run_save_dialog(default_name, filters, start_dir));
  }
  /// The system's open dialog (no title or name); the chosen path or none. An empty or absent
  /// start folder leaves the choice to the system.
  virtual std::optional<std::string> run_open_dialog(
      const std::vector<DialogFilter>& filters, const std::optional<std::string>& start_dir) = 0;
  /// The system's save dialog; an empty or absent start folder leaves the choice to the system.
  virtual std::optional<std::string> run_save_dialog(
      std::string_view default_name, const std::vector<DialogFilter>& filters,
      const std::optional<std::string>& start_dir) = 0;
  virtual std::string clipboard_text() = 0;
  virtual void set_clipboard_text(std::string_view text) = 0;
  /// Hands a file to the system's default application; false when that failed.
  virtual bool open_with_default_application(const std::string& path) = 0;
  /// Opens an https:// address in the system's web browser; false when that failed or the
  /// address is not one.
  virtual bool open_web_address(const std::string& /*address*/) { return false; }
  /// Asks for a frame of the main window after `delay` (0: as soon as possible).
  virtual void request_repaint(std::chrono::milliseconds delay) = 0;
  /// A file dialog is open: the main window takes no input until it closes, and no other dialog
  /// opens meanwhile.
  virtual bool dialog_open() const { return false; }
};

/// Appends an event to the process-wide queue, then asks the registered services for a repaint.
void push_platform_event(PlatformEvent event);
/// Every queued event in push order; the queue is left empty.
std::vector<PlatformEvent> take_platform_events();
/// Registers the services that repaint requests made outside a frame go to (replacing any
/// earlier ones; null clears the slot).
void set_repaint_context(std::shared_ptr<PlatformServices> services);
/// Asks the registered services, if any, for a repaint after `delay`.
void request_repaint(std::chrono::milliseconds delay = std::chrono::milliseconds{0});

/// Shows the open dialog; a chosen file is read whole and queued as `FileOpened`, a read failure
/// as `Failed` with the system's text; a cancelled dialog queues nothing. The dialog, the read and
/// the writes of `write_file` may finish after the call returns: their outcome always arrives
/// through the queue.
void open_file_dialog(PlatformServices& platform, FileKind kind,
                      const std::vector<DialogFilter>& filters,
                      const std::optional<std::string>& start_dir = std::nullopt);
/// Shows the save dialog; a chosen path is queued as `SavePathChosen`; nothing is written.
void save_file_dialog(PlatformServices& platform, FileKind kind, std::string_view default_name,
                      const std::vector<DialogFilter>& filters,
                      const std::optional<std::string>& start_dir);
/// Writes the companions then the main file (asking for the path first when the request has
/// none), opens it when asked and queues `FileWritten`; the first failure queues `Failed`
/// "{path} : {error}" and stops.
void write_file(PlatformServices& platform, const SaveRequest& request);
/// `write_file` for a request that names its path, written before the call returns; false when
/// a file could not be written (its `Failed` event is queued all the same) or no path is given.
bool write_file_at_path(PlatformServices& platform, const SaveRequest& request);

/// Every character that is not a Unicode letter or digit becomes "_": "Cas 1 : poids propre"
/// gives "Cas_1___poids_propre".
std::string sanitize_file_stem(std::string_view text);
/// Sets `start_dir` to the folder of the project file when it has one.
void set_start_directory(SaveRequest& request,
                         const std::optional<std::filesystem::path>& project_path);
/// A path's bytes as text for display: every sequence that is not UTF-8 becomes U+FFFD. Only for
/// showing; files are opened and written through the bytes themselves.
std::string display_path(std::string_view native);
/// The text wrapped in double quotes, each inner double quote doubled.
std::string csv_quote(std::string_view text);

}  // namespace talvorn::app
