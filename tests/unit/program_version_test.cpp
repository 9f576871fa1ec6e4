#include "support/program_version.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/child_processes.h"
#include "support/test_app.h"

namespace quillo {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

class ProgramVersion : public ::testing::Test {
 protected:
  std::filesystem::path script(const std::string& body,
                               std::filesystem::perms perms = std::filesystem::perms::owner_all) {
    const auto path = dir.path() / ("program-" + std::to_string(++count));
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, perms);
    return path;
  }

  TempDir dir;
  int count = 0;
};

TEST_F(ProgramVersion, TheOneLineAProgramPrintsIsItsAnswer) {
  EXPECT_EQ(*ask_program_version(script("echo 1.0.3"), 10s), "1.0.3");
  EXPECT_EQ(*ask_program_version(script("printf 1.0.3"), 10s), "1.0.3");
  // What it writes on its error stream is no part of it.
  EXPECT_EQ(*ask_program_version(script("echo noise >&2; echo 2.0.0-beta.1"), 10s), "2.0.0-beta.1");
}

TEST_F(ProgramVersion, TheProgramIsStartedClean) {
  ASSERT_EQ(setenv("QUILLO_TEST_MARK", "inherited", 1), 0);
  // A descriptor of ours that is not closed on exec.
  const int open_descriptor = open("/dev/null", O_RDONLY);
  ASSERT_GE(open_descriptor, 0);
  const auto program = script(
      "printf '%s|%s|%s|%s|%s|' \"$#\" \"$1\" \"$(pwd)\" \"${QUILLO_TEST_MARK-none}\" \"$(cat)\"\n"
      "[ -e /proc/$$/fd/" +
      std::to_string(open_descriptor) + " ] && echo leaked || echo closed");
  const auto answer = ask_program_version(program, 10s);
  close(open_descriptor);
  unsetenv("QUILLO_TEST_MARK");
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "1|--version|/|none||closed");
}

TEST_F(ProgramVersion, WhatIsNoVersionAnswerIsRefusedAndNothingIsLeftUnreaped) {
  struct Case {
    std::string name;
    std::filesystem::path program;
    std::string refusal;
  };
  // A script whose interpreter does not exist.
  const auto no_interpreter = dir.path() / "no-interpreter";
  std::ofstream(no_interpreter) << "#!" << (dir.path() / "no-shell").string() << "\n";
  std::filesystem::permissions(no_interpreter, std::filesystem::perms::owner_all);
  const std::vector<Case> cases = {
      {"a failure", script("echo 1.0.3; exit 3"), "ended with status 3"},
      {"a crash", script("echo 1.0.3; kill -SEGV $$"), "was ended by Segmentation fault"},
      {"no answer", script("exit 0"), "answered nothing"},
      {"an empty line", script("echo"), "answered nothing"},
      {"two lines", script("echo 1.0.3; echo 1.0.4"), "answered more than a version"},
      {"a flood", script("yes 1.0.3"), "answered more than a version"},
      {"no program", dir.path() / "missing", "could not be started: No such file or directory"},
      {"not executable", script("echo 1.0.3", std::filesystem::perms::owner_read),
       "could not be started: Permission denied"},
      {"no interpreter", no_interpreter, "could not be started: No such file or directory"},
  };
  for (const Case& c : cases) {
    const auto answer = ask_program_version(c.program, 10s);
    ASSERT_FALSE(answer.ok()) << c.name << ": " << *answer;
    EXPECT_TRUE(answer.error().starts_with(c.refusal)) << c.name << ": " << answer.error();
    EXPECT_TRUE(child_processes().empty()) << c.name;
  }
}

TEST_F(ProgramVersion, AProgramThatDoesNotAnswerInTimeIsKilledAndReaped) {
  const auto answer = ask_program_version(script("exec sleep 1000"), 300ms);
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "did not answer within 300 ms");
  EXPECT_TRUE(child_processes().empty());
}

TEST_F(ProgramVersion, WhatTheProgramLeftRunningHoldsNoAnswerBack) {
  // The background program keeps the output open for far longer than the deadline.
  const auto answer = ask_program_version(script("sleep 1000 & echo 1.0.3"), 10s);
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(*answer, "1.0.3");
  EXPECT_TRUE(child_processes().empty());
}

}  // namespace
}  // namespace quillo
