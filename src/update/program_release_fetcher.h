#pragma once
// The release fetcher that runs the update-check program (update_check_protocol.h) for each check, so that
// the HTTP, TLS and signature libraries live only as long as the check.

#include <chrono>
#include <filesystem>

#include "update/release_fetcher.h"

namespace quillo {

class ProgramReleaseFetcher final : public ReleaseFetcher {
 public:
  // `time_limit`: how long one check may take before the program is ended; none: as long as its requests may
  // take, and a minute more.
  explicit ProgramReleaseFetcher(std::filesystem::path program,
                                 std::optional<std::chrono::milliseconds> time_limit = std::nullopt);

  // Runs the program and waits for it on the calling thread; the program never outlives the call.
  Result<std::optional<ParkedRelease>> fetch(const UpdaterSettings& settings) override;

 private:
  const std::filesystem::path program_;
  const std::optional<std::chrono::milliseconds> time_limit_;
};

// The update-check program beside the running executable (its directory as /proc/self/exe names it now).
std::filesystem::path update_check_program_beside_executable();

}  // namespace quillo
