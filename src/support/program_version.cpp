#include "support/program_version.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/file_descriptor.h"
#include "support/spawn_settings.h"

namespace quillo {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string duration_text(milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

std::string system_error(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

enum class Output { open, closed, too_long };

// Takes what the (non-blocking) pipe holds now.
Output take_output(int fd, std::string& answer) {
  char buffer[kMaxVersionAnswerBytes + 1];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Output::open;
    if (got == 0) return Output::closed;
    answer.append(buffer, static_cast<size_t>(got));
    if (answer.size() > kMaxVersionAnswerBytes) return Output::too_long;
  }
}

Result<pid_t> start(const std::string& program, int output) {
  SpawnSettings settings;
  posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&settings.actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&settings.actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&settings.actions, STDERR_FILENO + 1);
  posix_spawn_file_actions_addchdir_np(&settings.actions, "/");
  short flags = 0;
  posix_spawnattr_getflags(&settings.attributes, &flags);
  posix_spawnattr_setflags(&settings.attributes, static_cast<short>(flags | POSIX_SPAWN_SETPGROUP));
  posix_spawnattr_setpgroup(&settings.attributes, 0);
  char version_option[] = "--version";
  char* argv[] = {const_cast<char*>(program.c_str()), version_option, nullptr};
  char* no_environment[] = {nullptr};
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, program.c_str(), &settings.actions, &settings.attributes, argv, no_environment);
  if (spawned != 0) return make_error(std::string("could not be started: ") + std::strerror(spawned));
  return pid;
}

}  // namespace

Result<std::string> ask_program_version(const std::filesystem::path& program, milliseconds deadline) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return make_error(system_error("cannot make a pipe"));
  FileDescriptor reader(ends[0]);
  FileDescriptor writer(ends[1]);
  if (fcntl(reader.get(), F_SETFL, O_NONBLOCK) != 0) return make_error(system_error("cannot read a pipe"));
  auto pid = start(program.string(), writer.get());
  writer.close();
  if (!pid) return Error{pid.error()};

  // <sys/pidfd.h> of this C library cannot be used from C++: it declares no C linkage.
  FileDescriptor process(static_cast<int>(syscall(SYS_pidfd_open, *pid, 0)));
  const int watch_failure = process.valid() ? 0 : errno;
  const auto give_up = Clock::now() + deadline;
  std::string answer;
  Output output = Output::open;
  bool ended = false;
  while (process.valid() && !ended && output != Output::too_long) {
    const auto left = std::chrono::ceil<milliseconds>(give_up - Clock::now());
    if (left.count() <= 0) break;
    pollfd watched[2] = {{process.get(), POLLIN, 0}, {reader.get(), POLLIN, 0}};
    const int ready = poll(watched, output == Output::open ? 2 : 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    ended = watched[0].revents != 0;
    // What it wrote before it ended is in the pipe by now.
    if (output == Output::open && (ended || watched[1].revents != 0))
      output = take_output(reader.get(), answer);
  }
  // The program when it overran, and whatever it left running in its group; then it is reaped.
  ::kill(-*pid, SIGKILL);
  int status = 0;
  while (waitpid(*pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (!process.valid())
    return make_error(std::string("could not be watched: ") + std::strerror(watch_failure));
  if (output == Output::too_long) return make_error("answered more than a version");
  if (!ended) return make_error("did not answer within " + duration_text(deadline));
  if (WIFSIGNALED(status)) return make_error(std::string("was ended by ") + strsignal(WTERMSIG(status)));
  if (WEXITSTATUS(status) != 0) return make_error("ended with status " + std::to_string(WEXITSTATUS(status)));
  if (answer.ends_with('\n')) answer.pop_back();
  if (answer.empty()) return make_error("answered nothing");
  if (answer.find('\n') != std::string::npos) return make_error("answered more than a version");
  return answer;
}

}  // namespace quillo
