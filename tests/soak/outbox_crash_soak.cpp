// Kills a process that is appending to the outbox at random instants, hundreds of times, and checks after
// each kill that "outbox.json" reads and holds every acknowledged note exactly once.
//
// The child reports "A <id>" after an append and its save have returned and "R <id>" after a removal and
// its save have returned. A note whose operation was under way at the kill may be in either state.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "outbox/outbox.h"
#include "outbox/outbox_file.h"
#include "outbox/outbox_store.h"
#include "support/fake_platform.h"

namespace {

using namespace quillo;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kMaxKills = 400;
constexpr int kMinKills = 100;
constexpr auto kTimeBudget = std::chrono::seconds(45);
// A loaded machine gets more time to reach kMinKills, within the test's own time limit.
constexpr auto kLoadedTimeBudget = std::chrono::seconds(100);
constexpr size_t kRefillFrom = 40;  // when full, the child removes heads down to this many records

// Each note's words follow from its id, so the parent can check them too.
std::string words_for(const std::string& id) {
  const size_t length = std::hash<std::string>{}(id) % 800;
  std::string text = id + ": ";
  const char* pieces[] = {"quil ", "é ", "😀 ", "\"q\" ", "\\ ", "\n"};
  for (size_t i = 0; text.size() < length; ++i)
    text += pieces[(i + length) % 6];
  return text;
}

void report(int fd, char kind, const std::string& id) {
  const std::string line = std::string(1, kind) + " " + id + "\n";  // shorter than PIPE_BUF: one write
  if (::write(fd, line.data(), line.size()) < 0) ::_exit(3);
}

[[noreturn]] void run_child(const std::filesystem::path& dir, int run, int fd) {
  testing::FakePlatform platform(dir);
  // A wall clock of its own per run keeps ids distinct across runs, as real time does.
  platform.set_wall_clock(WallTime(std::chrono::milliseconds(1'700'000'000'000 + int64_t(run) * 10'000'000)));
  Outbox outbox = load_outbox(dir / "outbox.json");
  report(fd, 'S', "-");
  for (;;) {
    if (outbox.records.size() >= kOutboxCapacity) {
      while (outbox.records.size() > kRefillFrom) {
        const Quil removed = remove_outbox_record(outbox, 0);
        report(fd, 'R', removed.id);
      }
    }
    const std::string next_id = "d" + std::to_string(now_ms(platform)) + "-" + std::to_string(outbox.seq + 1);
    const auto id =
        append_outbox_record(outbox, platform, "text", words_for(next_id), std::nullopt, std::nullopt);
    if (!id || *id != next_id) ::_exit(2);
    report(fd, 'A', *id);
  }
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Expectation {
  std::deque<std::string> ids;  // acknowledged and not removed, in outbox order
  std::string partial;          // an unfinished line from the pipe
  uint64_t appends = 0;         // acknowledged, all runs together
  uint64_t removals = 0;
  bool child_loaded = false;  // the running child has read the outbox

  // Applies the complete lines in `chunk`; false on a report that contradicts the expectation.
  bool apply(std::string_view chunk, std::string& problem) {
    partial.append(chunk);
    size_t end;
    while ((end = partial.find('\n')) != std::string::npos) {
      const std::string line = partial.substr(0, end);
      partial.erase(0, end + 1);
      const std::string id = line.substr(2);
      if (line[0] == 'S') {
        child_loaded = true;
      } else if (line[0] == 'A') {
        ids.push_back(id);
        ++appends;
      } else if (ids.empty() || ids.front() != id) {
        problem = "removal of " + id + " which is not the head";
        return false;
      } else {
        ids.pop_front();
        ++removals;
      }
    }
    return true;
  }
};

bool drain_pipe(int fd, Expectation& expected, std::string& problem, bool until_eof,
                Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    const int wait_ms =
        until_eof
            ? -1
            : static_cast<int>(std::max<int64_t>(
                  0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count()));
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, wait_ms);
    if (ready == 0) return true;  // deadline
    if (ready < 0) continue;
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) return true;  // end of file
    if (!expected.apply(std::string_view(buffer, static_cast<size_t>(got)), problem)) return false;
  }
}

// Compares the file with the expectation, allowing the one operation that was under way; then takes the file
// as the new expectation.
bool check_file(const std::filesystem::path& dir, Expectation& expected, std::string& problem) {
  const auto json = dir / "outbox.json";
  if (std::filesystem::exists(dir / "outbox.json.corrupt")) {
    problem = "the outbox was found unreadable at a start";
    return false;
  }
  std::vector<std::string> file_ids;
  if (std::filesystem::exists(json)) {
    auto records = outbox_records_from_text(read_file(json));
    if (!records) {
      problem = "outbox.json does not read: " + records.error();
      return false;
    }
    for (const Quil& q : *records) {
      if (q.text != words_for(q.id)) {
        problem = "the words of " + q.id + " changed";
        return false;
      }
      file_ids.push_back(q.id);
    }
  }
  if (std::set<std::string>(file_ids.begin(), file_ids.end()).size() != file_ids.size()) {
    problem = "a note is stored twice";
    return false;
  }
  const std::vector<std::string> acknowledged(expected.ids.begin(), expected.ids.end());
  const bool same = file_ids == acknowledged;
  // An append that was saved but not yet acknowledged.
  const bool one_more = file_ids.size() == acknowledged.size() + 1 &&
                        std::equal(acknowledged.begin(), acknowledged.end(), file_ids.begin());
  // A removal of the head that was saved but not yet acknowledged.
  const bool head_gone = !acknowledged.empty() && file_ids.size() + 1 == acknowledged.size() &&
                         std::equal(file_ids.begin(), file_ids.end(), acknowledged.begin() + 1);
  if (!same && !one_more && !head_gone) {
    problem = "outbox.json holds " + std::to_string(file_ids.size()) + " notes, " +
              std::to_string(acknowledged.size()) + " acknowledged, and they differ";
    return false;
  }
  expected.ids.assign(file_ids.begin(), file_ids.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned seed = argc > 1 ? static_cast<unsigned>(std::stoul(argv[1])) : std::random_device{}();
  std::mt19937 random(seed);
  std::string pattern = (std::filesystem::temp_directory_path() / "quillo-soak-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  const std::filesystem::path dir = pattern;

  Expectation expected;
  const auto started = Clock::now();
  int kills = 0;
  std::string problem;
  bool failed = false;
  const auto go_on = [&] {
    const auto elapsed = Clock::now() - started;
    return kills < kMaxKills && (elapsed < kTimeBudget || (kills < kMinKills && elapsed < kLoadedTimeBudget));
  };
  while (go_on()) {
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const pid_t child = ::fork();
    if (child < 0) return 1;
    if (child == 0) {
      ::close(fds[0]);
      run_child(dir, kills, fds[1]);
    }
    ::close(fds[1]);
    // Loading writes nothing: the kills aim at the appends and removals that follow.
    expected.child_loaded = false;
    const auto load_deadline = Clock::now() + std::chrono::seconds(5);
    while (!failed && !expected.child_loaded && Clock::now() < load_deadline)
      failed = !drain_pipe(fds[0], expected, problem, false, std::min(load_deadline, Clock::now() + 1ms));
    const auto life = std::chrono::microseconds(random() % 40'000);
    if (!failed && !drain_pipe(fds[0], expected, problem, false, Clock::now() + life)) failed = true;
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!failed && !drain_pipe(fds[0], expected, problem, true, {})) failed = true;
    ::close(fds[0]);
    if (WIFEXITED(status)) {
      problem = "the child ended by itself with status " + std::to_string(WEXITSTATUS(status));
      failed = true;
    }
    if (!failed && !check_file(dir, expected, problem)) failed = true;
    if (failed) break;
    ++kills;
  }
  std::printf(
      "outbox crash soak: %d kills in %.1f s (seed %u); %llu appends and %llu removals acknowledged; %zu "
      "notes "
      "stored at the end\n",
      kills, std::chrono::duration<double>(Clock::now() - started).count(), seed,
      static_cast<unsigned long long>(expected.appends), static_cast<unsigned long long>(expected.removals),
      expected.ids.size());
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  if (failed) {
    std::printf("FAILED after %d kills: %s\n", kills, problem.c_str());
    return 1;
  }
  if (kills < kMinKills) {
    std::printf("FAILED: too few kills to mean anything\n");
    return 1;
  }
  return 0;
}
