#pragma once
// Directories only this process's user can enter, made fresh for one capture each and removed with their
// content; the ones still in use are known, so that the way out can remove them too.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>

namespace quillo {

// The user's temporary directory: TMPDIR, else "/tmp".
std::filesystem::path user_temp_root();

class LiveTempDirs;

class PrivateTempDir {
 public:
  ~PrivateTempDir();
  PrivateTempDir(PrivateTempDir&& other) noexcept;
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  friend class LiveTempDirs;
  PrivateTempDir(std::filesystem::path path, std::shared_ptr<LiveTempDirs> owner)
      : path_(std::move(path)), owner_(std::move(owner)) {}
  std::filesystem::path path_;
  std::shared_ptr<LiveTempDirs> owner_;
};

// The private directories in use. The process ends without running the destructors that would remove
// them, so the way out removes them here. Held by a shared pointer.
class LiveTempDirs : public std::enable_shared_from_this<LiveTempDirs> {
 public:
  // A new directory under the user's temporary directory, named `prefix` and six random characters; none
  // when it cannot be made or the way out has begun.
  std::optional<PrivateTempDir> create(std::string_view prefix);
  // Removes every directory still in use and makes none from now on.
  void remove_all_and_close();

 private:
  friend class PrivateTempDir;
  void release(const std::filesystem::path& path);

  std::mutex mutex_;
  bool closed_ = false;
  std::set<std::filesystem::path> in_use_;
};

}  // namespace quillo
