/*
 * File dialogs and saves report back through one process-wide event queue, filled by the dialog
 * callbacks and the write path and emptied in one go by its reader. Each pushed event also asks
 * for a repaint through the services held in a separate slot, so that a sleeping window wakes to
 * read it. The remaining functions prepare text and folders: file stems, paths for display, quoted
 * CSV fields and the folder a save dialog starts in.
 */
#include "platform/platform.hpp"

#include <mutex>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/file_io.hpp"

namespace talvorn::app {

namespace {

// The process-wide queue and the repaint slot. Their locks are never held together.
std::mutex g_queue_mutex;
std::vector<PlatformEvent> g_queue;
std::mutex g_repaint_mutex;
std::shared_ptr<PlatformServices> g_repaint;

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again: "a" to "aa" turns "aba" into "aabaa". An empty pattern would match at every
// position and never end, hence the early return.
std::string replace_all(std::string text, std::string_view what, std::string_view with) {
  if (what.empty()) return text;
  std::size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    pos += with.size();
  }
  return text;
}

}  // namespace

DialogFilter dialog_filter(std::string_view name, std::vector<std::string> extensions) {
  return DialogFilter{std::string(name), std::move(extensions)};
}

void push_platform_event(PlatformEvent event) {
  {
    std::lock_guard lock(g_queue_mutex);
    g_queue.push_back(std::move(event));
  }
  // Asked for once the event is queued and the lock released, so the frame this wakes can already
  // find it.
  request_repaint();
}

std::vector<PlatformEvent> take_platform_events() {
  std::lock_guard lock(g_queue_mutex);
  std::vector<PlatformEvent> events;
  // The swap leaves the shared queue empty and keeps the lock short; events come out in the order
  // they were pushed.
  events.swap(g_queue);
  return events;
}

// Null empties the slot, after which repaint requests do nothing.
void set_repaint_context(std::shared_ptr<PlatformServices> services) {
  std::lock_guard lock(g_repaint_mutex);
  g_repaint = std::move(services);
}

void request_repaint(std::chrono::milliseconds delay) {
  std::shared_ptr<PlatformServices> services;
  {
    std::lock_guard lock(g_repaint_mutex);
    // The copy keeps the services alive through the call below even if another thread clears the
    // slot, and the call runs without the lock.
    services = g_repaint;
  }
  if (services) services->request_repaint(delay);
}

void open_file_dialog(PlatformServices& platform, FileKind kind,
                      const std::vector<DialogFilter>& filters,
                      const std::optional<std::string>& start_dir) {
  platform.begin_open_dialog(filters, start_dir, [kind](std::optional<std::string> path) {
    // A cancelled dialog pushes no event; a failed read pushes its message.
    if (!path) return;
    auto bytes = read_file_bytes(
        *path, kind == FileKind::ImportCad ? k_cad_read_limit : k_project_read_limit);
    if (!bytes) {
      push_platform_event(Failed{bytes.error().message});
      return;
    }
    push_platform_event(FileOpened{kind, std::move(*path), std::move(*bytes)});
  });
}

void save_file_dialog(PlatformServices& platform, FileKind kind, std::string_view default_name,
                      const std::vector<DialogFilter>& filters,
                      const std::optional<std::string>& start_dir) {
  platform.begin_save_dialog(default_name, filters, start_dir,
                             [kind](std::optional<std::string> path) {
                               if (path) push_platform_event(SavePathChosen{kind, std::move(*path)});
                             });
}

namespace {

// Companions go first, into the main file's folder: for "out/a.tex", "b.png" becomes "out/b.png".
// The first failure stops the rest and leaves the main file unwritten, but companions already
// written stay.
bool write_to(PlatformServices& platform, const SaveRequest& request, const std::string& path) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  for (const auto& [name, bytes] : request.companions) {
    const std::string companion = (folder / name).string();
    if (auto error = write_file_bytes(companion, bytes)) {
      push_platform_event(Failed{display_path(companion) + " : " + *error});
      return false;
    }
  }
  if (auto error = write_file_bytes(path, request.bytes)) {
    push_platform_event(Failed{display_path(path) + " : " + *error});
    return false;
  }
  // The result is dropped: a file that cannot be opened still counts as written.
  if (request.open_after) (void)platform.open_with_default_application(path);
  push_platform_event(
      FileWritten{request.kind, path, replace_all(request.status, "{path}", display_path(path))});
  return true;
}

}  // namespace

// False means either no path, with no event pushed, or a failed write, which pushes one.
bool write_file_at_path(PlatformServices& platform, const SaveRequest& request) {
  return request.path && write_to(platform, request, *request.path);
}

void write_file(PlatformServices& platform, const SaveRequest& request) {
  if (request.path) {
    write_to(platform, request, *request.path);
    return;
  }
  // The request is kept until the dialog closes.
  auto kept = std::make_shared<SaveRequest>(request);
  // The services are captured by reference, so they must still exist when the dialog's callback
  // runs.
  platform.begin_save_dialog(request.file_name, request.filters, request.start_dir,
                             [&platform, kept](std::optional<std::string> path) {
                               if (path) write_to(platform, *kept, *path);
                             });
}

// Letters and numbers of any script stay; each other code point becomes one underscore: "n°3.v2"
// gives "n_3_v2".
std::string sanitize_file_stem(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    // Moves the index past the sequence read, and gives a negative code point where the UTF-8 is
    // malformed.
    U8_NEXT(bytes, i, length, c);
    const bool keep = c >= 0 && (u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                                 (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0);
    if (keep) {
      out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    } else {
      out += '_';
    }
  }
  return out;
}

void set_start_directory(SaveRequest& request,
                         const std::optional<std::filesystem::path>& project_path) {
  if (!project_path) return;
  const std::filesystem::path& p = *project_path;
  if (!p.has_filename()) return;  // a root or a path ending in a separator has no file to leave
  // "dir/a.x" gives "dir"; a bare "a.x" has an empty parent and leaves the request's folder as it
  // was.
  const std::string parent = p.parent_path().string();
  if (!parent.empty()) request.start_dir = parent;
}

// Valid UTF-8 passes unchanged. After a replacement the text may no longer name the file, so file
// access keeps the native path.
std::string display_path(std::string_view native) {
  std::string out;
  out.reserve(native.size());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(native.data());
  const auto length = static_cast<std::int32_t>(native.size());
  std::int32_t i = 0;
  while (i < length) {
    const std::int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
    } else {
      out.append(native.substr(static_cast<std::size_t>(start),
                               static_cast<std::size_t>(i - start)));
    }
  }
  return out;
}

// Inner quotes are doubled, so a"b becomes "a""b"; commas and line breaks need nothing more inside
// the outer quotes.
std::string csv_quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

}  // namespace talvorn::app
