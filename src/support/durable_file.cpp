#include "support/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/file_descriptor.h"

namespace quillo {
namespace {

Error system_error(std::string_view what, const std::filesystem::path& path) {
  return make_error(std::string(what) + " " + path.string() + ": " + std::strerror(errno));
}

std::filesystem::path directory_of(const std::filesystem::path& path) {
  auto parent = path.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

Result<void> write_all_and_sync(FileDescriptor& file, const std::filesystem::path& path,
                                std::span<const char> bytes) {
  const char* data = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(file.get(), data, left);
    if (written < 0) {
      if (errno == EINTR) continue;
      return system_error("cannot write", path);
    }
    data += written;
    left -= static_cast<size_t>(written);
  }
  if (::fsync(file.get()) != 0) return system_error("cannot sync", path);
  if (!file.close()) return system_error("cannot close", path);
  return {};
}

Result<void> write_and_sync(const std::filesystem::path& path, std::span<const char> bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.get() < 0) return system_error("cannot create", path);
  return write_all_and_sync(file, path, bytes);
}

}  // namespace

Result<void> sync_directory(const std::filesystem::path& directory) {
  FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return system_error("cannot open directory", directory);
  if (::fsync(dir.get()) != 0) return system_error("cannot sync directory", directory);
  return {};
}

Result<void> write_file_synced(const std::filesystem::path& path, std::span<const char> bytes) {
  if (auto written = write_and_sync(path, bytes); !written) return written;
  return sync_directory(directory_of(path));
}

NewFile write_new_file_synced(const std::filesystem::path& path, std::span<const char> bytes) {
  FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return errno == EEXIST ? NewFile::name_taken : NewFile::failed;
  if (!write_all_and_sync(file, path, bytes) || !sync_directory(directory_of(path))) {
    ::unlink(path.c_str());  // created by this call, so no one else's file
    return NewFile::failed;
  }
  return NewFile::written;
}

Result<void> replace_file_atomically(const std::filesystem::path& path,
                                     const std::filesystem::path& temporary, std::string_view content) {
  if (auto written = write_and_sync(temporary, content); !written) return written;
  if (::rename(temporary.c_str(), path.c_str()) != 0) return system_error("cannot rename over", path);
  return sync_directory(directory_of(path));
}

Result<void> save_file_atomically(const std::filesystem::path& path, std::string_view content) {
  std::error_code ignored;  // a directory that cannot be made fails the write below
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  return replace_file_atomically(path, temporary, content);
}

}  // namespace quillo
