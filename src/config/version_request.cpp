#include "config/version_request.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "config/package.h"

namespace quillo::config {

bool is_version_request(int argc, const char* const* argv) {
  return argc == 2 && std::string_view(argv[1]) == "--version";
}

int answer_version_request() {
  const std::string line = to_string(package_version()) + "\n";
  const bool written = std::fwrite(line.data(), 1, line.size(), stdout) == line.size();
  return std::fflush(stdout) == 0 && written ? 0 : 1;
}

}  // namespace quillo::config
