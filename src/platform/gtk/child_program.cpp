#include "platform/gtk/child_program.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/spawn_settings.h"

extern char** environ;

namespace quillo::gtk {
namespace {

bool is_blank_line(std::string_view line) {
  return line.find_first_not_of(" \t\r\v\f") == std::string_view::npos;
}

}  // namespace

std::string last_output_line(std::string_view output) {
  while (!output.empty()) {
    const size_t cut = output.find_last_of('\n');
    const std::string_view line = cut == std::string_view::npos ? output : output.substr(cut + 1);
    if (!is_blank_line(line)) {
      const size_t begin = line.find_first_not_of(" \t\r\v\f");
      const size_t end = line.find_last_not_of(" \t\r\v\f");
      return std::string(line.substr(begin, end - begin + 1));
    }
    if (cut == std::string_view::npos) break;
    output = output.substr(0, cut);
  }
  return {};
}

Result<std::shared_ptr<ChildProgram>> ChildProgram::start(const std::vector<std::string>& argv) {
  if (argv.empty()) return make_error("nothing to run");
  int ends[2];
  // Close-on-exec: no other program started meanwhile keeps the pipe open.
  if (pipe2(ends, O_CLOEXEC) != 0)
    return make_error(std::string("cannot make a pipe: ") + std::strerror(errno));
  FileDescriptor writer(ends[1]);
  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int spawned = 0;
  {
    SpawnSettings settings;
    posix_spawn_file_actions_addopen(&settings.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&settings.actions, writer.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&settings.actions, writer.get(), STDERR_FILENO);
    spawned = posix_spawn(&pid, args[0], &settings.actions, &settings.attributes, args.data(), environ);
  }
  if (spawned != 0) {
    ::close(ends[0]);
    return make_error(argv[0] + " could not be started: " + std::strerror(spawned));
  }
  return std::make_shared<ChildProgram>(pid, ends[0]);
}

ProgramEnd ChildProgram::wait() {
  ProgramEnd end;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(output_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    end.output.append(buffer, static_cast<size_t>(got));
    if (end.output.size() > kKeptOutputBytes) end.output.erase(0, end.output.size() - kKeptOutputBytes);
  }
  // Seen ended but left unreaped, so that its id stays taken until the reap below.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
  std::lock_guard lock(mutex_);
  int status = 0;
  pid_t reaped = -1;
  do {
    reaped = waitpid(pid_, &status, 0);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == pid_) {
    if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) end.signal = WTERMSIG(status);
  }
  ended_ = true;
  ended_changed_.notify_all();
  return end;
}

void ChildProgram::end(std::chrono::milliseconds grace) {
  std::unique_lock lock(mutex_);
  for (const int signal : {SIGTERM, SIGKILL}) {
    if (ended_) return;
    ::kill(pid_, signal);
    if (ended_changed_.wait_for(lock, grace, [this] { return ended_; })) return;
  }
}

}  // namespace quillo::gtk
