#include "capture/private_temp_dir.h"

#include <stdlib.h>

#include <string>
#include <system_error>

namespace quillo {
namespace {

std::filesystem::path user_temp_root() {
  std::error_code error;
  auto root = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : root;
}

}  // namespace

std::optional<PrivateTempDir> PrivateTempDir::create(std::string_view prefix) {
  // mkdtemp makes a new directory of mode 0700: no other user can plant or swap files in it.
  std::string pattern = (user_temp_root() / (std::string(prefix) + "XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
  return PrivateTempDir(std::filesystem::path(pattern));
}

PrivateTempDir::PrivateTempDir(PrivateTempDir&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

PrivateTempDir::~PrivateTempDir() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace quillo
