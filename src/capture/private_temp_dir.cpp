#include "capture/private_temp_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace quillo {

std::filesystem::path user_temp_root() {
  std::error_code error;
  auto root = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : root;
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept
    : path_(std::move(other.path_)), owner_(std::move(other.owner_)) {
  other.path_.clear();
}

PrivateTempDir::~PrivateTempDir() {
  if (owner_ && !path_.empty()) owner_->release(path_);
}

std::optional<PrivateTempDir> LiveTempDirs::create(std::string_view prefix) {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  // mkdtemp makes a new directory of mode 0700: no other user can plant or swap files in it.
  std::string pattern = (user_temp_root() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  std::filesystem::path path(pattern);
  in_use_.insert(path);
  return PrivateTempDir(std::move(path), shared_from_this());
}

void LiveTempDirs::remove_all_and_close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (const auto& path : in_use_) {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  in_use_.clear();
}

void LiveTempDirs::release(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  // One removed on the way out is not touched again: its name may be someone else's by now.
  if (in_use_.erase(path) == 0) return;
  std::error_code ignored;
  std::filesystem::remove_all(path, ignored);
}

}  // namespace quillo
