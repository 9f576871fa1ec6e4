#pragma once
// The release fetcher that runs the update-check program (update_check_protocol.h) for each check, so that
// the HTTP, TLS and signature libraries live only as long as the check.

#include <chrono>
#include <filesystem>
#include <functional>

#include "update/release_fetcher.h"

namespace quillo {

class ProgramReleaseFetcher final : public ReleaseFetcher {
 public:
  // `time_limit`: how long one check may take before the program is ended; none: as long as its requests may
  // take, and a minute more.
  explicit ProgramReleaseFetcher(std::filesystem::path program,
                                 std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

  // Runs the program and waits for it on the calling thread; the program never outlives the call. A program
  // that cannot be started is said once per fetcher, in one line on the standard error stream: without it no
  // update ever comes.
  Result<std::optional<ParkedRelease>> fetch(const UpdaterSettings& settings) override;

  // `watcher` hears the archive buffer's capacity each time it grows: it follows the bytes that arrived,
  // not the size the program announced.
  void watch_archive_buffer(std::function<void(size_t capacity)> watcher) { watcher_ = std::move(watcher); }

 private:
  const std::filesystem::path program_;
  const std::optional<std::chrono::milliseconds> time_limit_;
  bool start_failure_said_ = false;
  std::function<void(size_t)> watcher_;
};

// The update-check program beside the running executable (its directory as /proc/self/exe names it now).
std::filesystem::path update_check_program_beside_executable();

}  // namespace quillo
