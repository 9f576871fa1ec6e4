#pragma once
// A directory only this process's user can enter, made fresh for one capture and removed with its content.

#include <filesystem>
#include <optional>
#include <string_view>

namespace quillo {

class PrivateTempDir {
 public:
  // Under the user's temporary directory (TMPDIR, else "/tmp"); none when it cannot be made.
  static std::optional<PrivateTempDir> create(std::string_view prefix);
  ~PrivateTempDir();
  PrivateTempDir(PrivateTempDir&& other) noexcept;
  PrivateTempDir& operator=(PrivateTempDir&&) = delete;
  PrivateTempDir(const PrivateTempDir&) = delete;
  PrivateTempDir& operator=(const PrivateTempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateTempDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace quillo
