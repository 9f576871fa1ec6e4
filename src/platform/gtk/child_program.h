#pragma once
// A program run without a shell whose output (standard output and error) is kept out of ours: only its
// last bytes are collected, for the caller to judge. Another thread may end it.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "support/file_descriptor.h"
#include "support/result.h"

namespace quillo::gtk {

struct ProgramEnd {
  std::optional<int> status;  // the exit status; none when a signal ended it
  int signal = 0;             // the signal that ended it
  std::string output;         // the last bytes it wrote (at most kKeptOutputBytes)
};

// The last line of `output` that is not blank, without the line break.
std::string last_output_line(std::string_view output);

class ChildProgram {
 public:
  static constexpr size_t kKeptOutputBytes = 4096;

  // Starts argv[0] (a path: no PATH search) with `argv`, standard input from the null device. An error
  // when it cannot be started.
  static Result<std::shared_ptr<ChildProgram>> start(const std::vector<std::string>& argv);

  // Collects its output until it closes, then waits for the program to end. Call once, from one thread;
  // until it returns the program is not reaped.
  ProgramEnd wait();
  // Asks the program to end, forces it after `grace`, and returns once `wait` has seen it end (or a
  // second `grace` has passed). Any thread; nothing happens when it has already ended.
  void end(std::chrono::milliseconds grace);

  ChildProgram(pid_t pid, int output_fd) : pid_(pid), output_(output_fd) {}
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

 private:
  const pid_t pid_;
  FileDescriptor output_;
  // Reaped only with the mutex held, so `end` never signals a process id that was handed on.
  std::mutex mutex_;
  std::condition_variable ended_changed_;
  bool ended_ = false;
};

}  // namespace quillo::gtk
