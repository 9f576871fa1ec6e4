#include "support/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "support/file_descriptor.h"

namespace quillo {
namespace {

FileRead problem(FileReadProblem::Kind kind, int error_number = 0) {
  FileRead read;
  read.problem = FileReadProblem{kind, error_number};
  return read;
}

FileRead open_problem(int error_number, Symlinks symlinks) {
  using Kind = FileReadProblem::Kind;
  switch (error_number) {
    case ENOENT:
    case ENOTDIR:
      return problem(Kind::missing);
    case ENXIO:  // a socket, or a device without its driver
      return problem(Kind::not_regular);
    case ELOOP:
      if (symlinks == Symlinks::refuse) return problem(Kind::not_regular);
      break;
    default:
      break;
  }
  return problem(Kind::failed, error_number);
}

}  // namespace

FileRead read_regular_file(const std::filesystem::path& path, size_t max_bytes, Symlinks symlinks) {
  using Kind = FileReadProblem::Kind;
  // Non-blocking, so that opening a FIFO returns at once instead of waiting for a writer.
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (symlinks == Symlinks::refuse) flags |= O_NOFOLLOW;
  FileDescriptor file(::open(path.c_str(), flags));
  if (file.get() < 0) return open_problem(errno, symlinks);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return problem(Kind::failed, errno);
  if (!S_ISREG(status.st_mode)) return problem(Kind::not_regular);
  if (status.st_size < 0 || static_cast<uint64_t>(status.st_size) > max_bytes)
    return problem(Kind::too_large);

  FileRead read;
  read.bytes.resize(static_cast<size_t>(status.st_size));
  size_t filled = 0;
  // The file may change while it is read: read to its end, but never past the cap.
  for (;;) {
    if (filled == read.bytes.size()) {
      if (read.bytes.size() > max_bytes) return problem(Kind::too_large);
      read.bytes.resize(std::min(max_bytes + 1, std::max<size_t>(filled * 2, filled + 4096)));
    }
    const ssize_t got = ::read(file.get(), read.bytes.data() + filled, read.bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return problem(Kind::failed, errno);
    }
    if (got == 0) break;
    filled += static_cast<size_t>(got);
  }
  if (filled > max_bytes) return problem(Kind::too_large);
  read.bytes.resize(filled);
  return read;
}

}  // namespace quillo
