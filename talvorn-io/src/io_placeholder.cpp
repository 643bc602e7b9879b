// Keeps the library non-empty until its first reader lands.
namespace talvorn::io {
int io_library_version() { return 1; }
}  // namespace talvorn::io
