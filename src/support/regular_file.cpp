#include "support/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "support/file_descriptor.h"

namespace quillo {
namespace {

using Kind = FileReadProblem::Kind;

// Pieces are read into this much stack: large enough that a read is cheap, small enough to stay in cache.
constexpr size_t kChunkBytes = 64 * 1024;

FileReadProblem open_problem(int error_number, Symlinks symlinks) {
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return {Kind::missing};
    case ENXIO:  // a socket, or a device without its driver
      return {Kind::not_regular};
    case ELOOP:
      if (symlinks == Symlinks::refuse) return {Kind::not_regular};
      break;
    default:
      break;
  }
  return {Kind::failed, error_number};
}

}  // namespace

std::optional<FileReadProblem> read_regular_file_in_chunks(const std::filesystem::path& path,
                                                           size_t max_bytes, Symlinks symlinks,
                                                           const FileChunkSink& sink) {
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (symlinks == Symlinks::refuse) flags |= O_NOFOLLOW;
  FileDescriptor file(::open(path.c_str(), flags));
  if (file.get() < 0) return open_problem(errno, symlinks);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return FileReadProblem{Kind::failed, errno};
  if (!S_ISREG(status.st_mode)) return FileReadProblem{Kind::not_regular};
  if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > max_bytes)
    return FileReadProblem{Kind::too_large};
  if (sink.expect) sink.expect(static_cast<size_t>(status.st_size));

  // The file may change while it is read: read to its end, but never past the cap.
  std::array<char, kChunkBytes> chunk;
  size_t total = 0;
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk.data(), chunk.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return FileReadProblem{Kind::failed, errno};
    }
    if (got == 0) return std::nullopt;
    total += static_cast<size_t>(got);
    if (total > max_bytes) return FileReadProblem{Kind::too_large};
    sink.take(std::span<const char>(chunk.data(), static_cast<size_t>(got)));
  }
}

FileRead read_regular_file(const std::filesystem::path& path, size_t max_bytes, Symlinks symlinks) {
  FileRead read;
  read.problem = read_regular_file_in_chunks(
      path, max_bytes, symlinks,
      {[&](size_t size) { read.bytes.reserve(size); },
       [&](std::span<const char> piece) { read.bytes.append(piece.data(), piece.size()); }});
  if (read.problem) read.bytes.clear();
  return read;
}

}  // namespace quillo
