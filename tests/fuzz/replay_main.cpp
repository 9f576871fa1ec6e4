// Runs a fuzz target over saved inputs, as libFuzzer does when it replays a corpus: every regular file under
// each argument (a file or a folder, searched recursively), in name order. A crash or a sanitizer report
// fails the run; so does finding no input at all, which would test nothing, and an input longer than
// -max_len=N, which libFuzzer would cut short.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::filesystem::path> inputs_under(const std::filesystem::path& root) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_regular_file(root)) {
    files.push_back(root);
  } else if (std::filesystem::is_directory(root)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::string_view kMaxLen = "-max_len=";
  size_t max_len = std::numeric_limits<size_t>::max();
  std::vector<std::filesystem::path> roots;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with(kMaxLen)) {
      max_len = std::stoull(std::string(argument.substr(kMaxLen.size())));
    } else {
      roots.emplace_back(argument);
    }
  }
  size_t replayed = 0;
  for (const auto& root : roots) {
    for (const auto& file : inputs_under(root)) {
      std::ifstream in(file, std::ios::binary);
      const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (bytes.size() > max_len) {
        std::fprintf(stderr, "%s holds %zu bytes, more than -max_len=%zu\n", file.c_str(), bytes.size(),
                     max_len);
        return 1;
      }
      std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.c_str(), bytes.size());
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
      ++replayed;
    }
  }
  if (replayed == 0) {
    std::fprintf(stderr, "no inputs to replay\n");
    return 1;
  }
  std::fprintf(stderr, "replayed %zu inputs\n", replayed);
  return 0;
}
