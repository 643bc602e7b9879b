// Whole-file reads, and the one way the program writes a file: through a temporary file beside
// the target, synced, renamed over it, then the folder synced, so that a failed write never
// damages the file that was there; in place where nothing can be renamed over the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <system_error>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace talvorn::app {

/// The most a project file is read to (512 MiB): a project many times larger than any frame the
/// analysis can solve in memory.
inline constexpr std::uint64_t k_project_read_limit = std::uint64_t{512} << 20;
/// The most a CAD file is read to (1 GiB): whole assemblies exported with their faces and solids,
/// of which the import keeps only the wire frame.
inline constexpr std::uint64_t k_cad_read_limit = std::uint64_t{1} << 30;

/// Why a file was not read.
struct ReadFailure {
  /// The system's error text, or for a refused file the refusal naming the path (in the
  /// interface language).
  std::string message;
  /// The file was refused for what it is: not a regular file, or larger than the bound.
  bool refused = false;
  friend bool operator==(const ReadFailure&, const ReadFailure&) = default;
};

/// The whole content of the regular file `path`, at most `limit` bytes. Nothing is waited for:
/// the file is opened without blocking, so that a named pipe without a writer cannot hold the
/// program, and only a regular file is read. A pipe, a device (/dev/zero, a terminal), a socket or
/// a folder is refused at once, and so is a file larger than `limit`, whatever size it gave when
/// opened (one that grows past it while it is read, or that gives no size).
tl::expected<std::vector<std::uint8_t>, ReadFailure> read_file_bytes(const std::string& path,
                                                                     std::uint64_t limit);

/// Writes a whole file safely: the bytes go to a fresh temporary file in the target's folder,
/// are flushed and synced, the temporary file is renamed over the target, then the folder is
/// synced. A symbolic link is followed, so the file it points to is replaced and the link stays a
/// link; an existing file keeps its permissions. On any failure the previous file is left as it
/// was and no temporary file remains.
/// Two targets are written in place instead, opened as they are: a path that names something
/// other than a regular file or a folder (a pipe, a terminal, a device such as /dev/stdout) gets
/// the bytes as they come, without truncation; an existing regular file whose folder refuses the
/// temporary file (no permission, read-only) while the file itself may be written gets its new
/// content over the old one, never at the cost of the old one: the room for the new bytes is
/// taken first (reserved, and the part beyond the old end written and synced before the old bytes
/// are touched), a later failure puts the old bytes back, and the file is cut to its new length
/// last. Such a failure says that the old file is kept (or, should even putting it back fail,
/// that the file is incomplete); a file that cannot be read back is not written in place.
/// None, or the system's error text (in the interface language).
std::optional<std::string> write_file_bytes(const std::string& path,
                                            const std::vector<std::uint8_t>& bytes);

/// Creates `folder` and the folders above it that are missing; the system's error when one could
/// not be made (none when they all exist).
std::error_code create_folders(const std::filesystem::path& folder);

/// The file a write to `path` replaces: `path` with its symbolic links followed (relative links
/// from the link's folder); `path` itself when it is no link or names no file yet.
std::string write_target(const std::string& path);

/// Makes a file-size limit turn a write into an error (EFBIG) instead of ending the process.
/// Called at start-up; `write_file_bytes` makes sure of it as well.
void ignore_file_size_signal();

/// Where a write can be made to fail, for the tests: the creation of the temporary file, the
/// opening of the target for a write in place, the reservation of the room for its new content,
/// the writing and syncing of either, the rename, and the putting back of the old content after
/// a failed write in place.
enum class WriteStep : std::uint8_t { Create, Open, Reserve, Write, Sync, Rename, Restore };
/// A failure the next writes meet at `step` with the error number `error`; at `Write`, half the
/// bytes of the first write reach the file before it (a disk that fills up), and at `Restore`
/// half the old bytes.
struct WriteFault {
  WriteStep step = WriteStep::Write;
  int error = 0;
};
/// Makes every following write fail as `fault` says, until it is called with none.
void inject_write_fault(std::optional<WriteFault> fault);
/// The same with several faults at different steps (the first one listed for a step counts);
/// an empty list removes them.
void inject_write_faults(std::vector<WriteFault> faults);

}  // namespace talvorn::app
