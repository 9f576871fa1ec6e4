#pragma once
// Reading a whole file that is what it claims to be: a regular file of bounded size. A directory, FIFO,
// socket or device in its place is refused without blocking, and nothing larger than the cap is allocated.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace quillo {

enum class Symlinks { follow, refuse };

struct FileReadProblem {
  enum class Kind {
    missing,      // no such file (or a path component is not a directory)
    not_regular,  // a directory, FIFO, socket, device, or a symlink where symlinks are refused
    too_large,    // more bytes than the cap
    failed        // any other error; it may pass (too many open files, no memory, I/O)
  };
  Kind kind;
  int error_number = 0;  // errno, for `failed`
};

struct FileRead {
  std::string bytes;
  std::optional<FileReadProblem> problem;  // none: `bytes` holds the whole file
  bool ok() const { return !problem; }
};

FileRead read_regular_file(const std::filesystem::path& path, size_t max_bytes, Symlinks symlinks);

// The same file read piece by piece, for a reader that turns the bytes into something else as they come:
// `expect` hears the file's size when it is opened, then `take` each piece in order. No piece outlives its
// call. On a problem, the pieces already taken are no file's whole content.
struct FileChunkSink {
  std::function<void(size_t)> expect;
  std::function<void(std::span<const char>)> take;
};
std::optional<FileReadProblem> read_regular_file_in_chunks(const std::filesystem::path& path,
                                                           size_t max_bytes, Symlinks symlinks,
                                                           const FileChunkSink& sink);

}  // namespace quillo
