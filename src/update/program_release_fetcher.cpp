#include "update/program_release_fetcher.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "support/file_descriptor.h"
#include "support/spawn_settings.h"
#include "update/update_check_protocol.h"

extern char** environ;

namespace quillo {
namespace {

using Clock = std::chrono::steady_clock;

// After the longest its requests may take, the program is given this long to answer and end.
constexpr std::chrono::minutes kTimeLimitMargin{1};
// The archive buffer's first size; it doubles from there as bytes arrive, up to the size announced.
constexpr size_t kFirstArchiveBuffer = 64 * 1024;

// Through the system call: glibc 2.36 declares its wrapper without C linkage.
int open_pidfd(pid_t pid) {
  return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

Result<void> wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return make_error("the update check took too long");
    pollfd watched{fd, events, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (ready > 0) return {};
    if (ready < 0 && errno != EINTR) return make_error(system_error("poll"));
  }
}

// The program's end of a channel: at 3 or above, so that placing it on 0 or 1 always takes effect.
Result<FileDescriptor> above_standard_streams(FileDescriptor fd) {
  if (fd.get() > STDERR_FILENO) return fd;
  FileDescriptor moved(fcntl(fd.get(), F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
  if (!moved.valid()) return make_error(system_error("fcntl"));
  return moved;
}

// The running program. Left before it has been reaped, it is killed and reaped: no check outlives its call,
// and no zombie stays behind.
class RunningProgram {
 public:
  RunningProgram(pid_t pid, FileDescriptor input, FileDescriptor output)
      : input(std::move(input)), output(std::move(output)), pid_(pid), pidfd_(open_pidfd(pid)) {}
  ~RunningProgram() {
    if (reaped_) return;
    ::kill(pid_, SIGKILL);
    reap();
  }
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;

  bool watched() const { return pidfd_.valid(); }
  // The exit status, once the program has ended by itself before the deadline.
  Result<int> wait_for_exit(Clock::time_point deadline) {
    if (auto ended = wait_ready(pidfd_.get(), POLLIN, deadline); !ended) return Error{ended.error()};
    const int status = reap();
    if (!WIFEXITED(status)) return make_error("the update check was ended by a signal");
    return WEXITSTATUS(status);
  }

  FileDescriptor input;   // the program's standard input
  FileDescriptor output;  // the program's standard output

 private:
  int reap() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    return status;
  }

  const pid_t pid_;
  const FileDescriptor pidfd_;
  bool reaped_ = false;
};

Result<std::unique_ptr<RunningProgram>> start_program(const std::filesystem::path& program) {
  int sockets[2];
  // A socket rather than a pipe: a write to a program that has gone ends in an error, not in SIGPIPE.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
    return make_error(system_error("socketpair"));
  FileDescriptor input(sockets[0]);
  FileDescriptor input_end(sockets[1]);
  int pipe_ends[2];
  if (pipe2(pipe_ends, O_CLOEXEC) != 0) return make_error(system_error("pipe"));
  FileDescriptor output(pipe_ends[0]);
  FileDescriptor output_end(pipe_ends[1]);
  auto input_theirs = above_standard_streams(std::move(input_end));
  if (!input_theirs) return Error{input_theirs.error()};
  auto output_theirs = above_standard_streams(std::move(output_end));
  if (!output_theirs) return Error{output_theirs.error()};

  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  pid_t pid = 0;
  // Standard input and output from ours, standard error to the null device, nothing else open.
  SpawnSettings settings;
  posix_spawn_file_actions_adddup2(&settings.actions, input_theirs->get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&settings.actions, output_theirs->get(), STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&settings.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1);
  const int spawned = posix_spawn(&pid, path.c_str(), &settings.actions, &settings.attributes, argv, environ);
  if (spawned != 0) return make_error(path + " could not be started: " + std::strerror(spawned));
  auto running = std::make_unique<RunningProgram>(pid, std::move(input), std::move(output));
  if (!running->watched()) return make_error(system_error("pidfd_open"));
  return running;
}

Result<void> send_all(int fd, std::string_view text, Clock::time_point deadline) {
  while (!text.empty()) {
    if (auto ready = wait_ready(fd, POLLOUT, deadline); !ready) return ready;
    const ssize_t sent = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return make_error(system_error("the update check does not read its settings"));
    }
    text.remove_prefix(static_cast<size_t>(sent));
  }
  return {};
}

// The program's standard output, read with one deadline for all of it.
class ProgramOutput {
 public:
  ProgramOutput(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

  // The first line without its break; with its break at most `max_bytes`.
  Result<std::string> line(size_t max_bytes) {
    for (;;) {
      const size_t end = pending_.find('\n');
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 1);
        return line;
      }
      if (pending_.size() >= max_bytes) return make_error("the update check's answer is too long");
      char buffer[4096];
      auto got = read_some(std::span(buffer, std::min(sizeof buffer, max_bytes - pending_.size())));
      if (!got) return Error{got.error()};
      if (*got == 0) return make_error("the update check ended without an answer");
      pending_.append(buffer, *got);
    }
  }

  // Exactly `count` bytes, in a buffer that grows as they arrive: an announced size costs nothing until
  // the bytes come. `watcher` (may be empty) hears each new capacity.
  Result<std::vector<uint8_t>> exactly(size_t count, const std::function<void(size_t)>& watcher) {
    std::vector<uint8_t> out;
    while (out.size() < count) {
      if (out.size() == out.capacity()) {
        out.reserve(std::min(count, std::max(kFirstArchiveBuffer, 2 * out.capacity())));
        if (watcher) watcher(out.capacity());
      }
      const size_t room = std::min(out.capacity(), count) - out.size();
      if (!pending_.empty()) {
        const size_t taken = std::min(room, pending_.size());
        out.insert(out.end(), pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
        pending_.erase(0, taken);
        continue;
      }
      uint8_t chunk[16 * 1024];
      auto got = read_some(std::span(chunk, std::min(sizeof chunk, room)));
      if (!got) return Error{got.error()};
      if (*got == 0) return make_error("the archive from the update check broke off");
      out.insert(out.end(), chunk, chunk + *got);
    }
    return out;
  }

  // Nothing follows.
  Result<void> end() {
    const auto more = [] { return make_error("the update check sent more than it announced"); };
    if (!pending_.empty()) return more();
    std::byte extra[1];
    auto got = read_some(std::span<std::byte>(extra));
    if (!got) return Error{got.error()};
    if (*got != 0) return more();
    return {};
  }

 private:
  template <class Byte>
  Result<size_t> read_some(std::span<Byte> into) {
    for (;;) {
      if (auto ready = wait_ready(fd_, POLLIN, deadline_); !ready) return Error{ready.error()};
      const ssize_t got = ::read(fd_, into.data(), into.size());
      if (got >= 0) return static_cast<size_t>(got);
      if (errno != EINTR && errno != EAGAIN) return make_error(system_error("read"));
    }
  }

  const int fd_;
  const Clock::time_point deadline_;
  std::string pending_;  // read past the header line
};

}  // namespace

ProgramReleaseFetcher::ProgramReleaseFetcher(std::filesystem::path program,
                                             std::optional<std::chrono::milliseconds> time_limit)
    : program_(std::move(program)), time_limit_(time_limit) {}

Result<std::optional<ParkedRelease>> ProgramReleaseFetcher::fetch(const UpdaterSettings& settings) {
  const auto not_started = [this](const std::string& why) -> Result<std::optional<ParkedRelease>> {
    if (!start_failure_said_) std::fprintf(stderr, "[quillo] update not checked: %s\n", why.c_str());
    start_failure_said_ = true;
    return make_error(why);
  };
  if (program_.empty()) return not_started("no update-check program beside Quillo");
  // Each endpoint, then the archive: one request each at most.
  const auto limit = time_limit_.value_or(std::chrono::duration_cast<std::chrono::milliseconds>(
      kHttpRequestTimeLimit * static_cast<long>(settings.endpoints.size() + 1) + kTimeLimitMargin));
  const Clock::time_point deadline = Clock::now() + limit;
  auto started = start_program(program_);
  if (!started) return not_started(started.error());
  RunningProgram& program = **started;

  if (auto sent = send_all(program.input.get(), update_settings_text(settings), deadline); !sent)
    return Error{sent.error()};
  program.input.close();

  ProgramOutput output(program.output.get(), deadline);
  auto line = output.line(kMaxReleaseHeaderBytes);
  if (!line) return Error{line.error()};
  auto header = parse_release_header(*line);
  if (!header) return make_error("the update check's answer is not understood: " + header.error());
  std::optional<ParkedRelease> release;
  if (header->record) {
    auto archive = output.exactly(header->archive_bytes, watcher_);
    if (!archive) return Error{archive.error()};
    release = ParkedRelease{std::move(*header->record), std::move(*archive)};
  }
  if (auto ended = output.end(); !ended) return Error{ended.error()};
  auto status = program.wait_for_exit(deadline);
  if (!status) return Error{status.error()};
  if (*status != 0) return make_error("the update check failed");
  return release;
}

std::filesystem::path update_check_program_beside_executable() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return executable.parent_path() / kUpdateCheckProgram;
}

}  // namespace quillo
