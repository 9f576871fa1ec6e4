#include "support/child_processes.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace quillo {
namespace {

bool is_child(pid_t pid) {
  const auto children = child_processes();
  return std::find(children.begin(), children.end(), pid) != children.end();
}

TEST(ChildProcesses, ChildrenOfEveryThreadAreFoundAndReapedOnceTheyEnd) {
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  // One that has ended already, one that ends when the gate closes, one started by another thread.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  const pid_t waiting = fork();
  if (waiting == 0) {
    close(gate[1]);
    char byte;
    while (read(gate[0], &byte, 1) > 0) {
    }
    _exit(0);
  }
  close(gate[0]);
  pid_t from_thread = -1;
  std::thread([&from_thread] {
    from_thread = fork();
    if (from_thread == 0) _exit(0);
  }).join();
  ASSERT_GT(ended, 0);
  ASSERT_GT(waiting, 0);
  ASSERT_GT(from_thread, 0);
  for (const pid_t child : {ended, waiting, from_thread})
    EXPECT_TRUE(is_child(child)) << child;

  std::thread reaper(
      [children = std::vector<pid_t>{ended, waiting, from_thread}] { reap_children(children); });
  close(gate[1]);
  reaper.join();
  for (const pid_t child : {ended, waiting, from_thread}) {
    EXPECT_FALSE(is_child(child)) << child;
    EXPECT_EQ(waitpid(child, nullptr, WNOHANG), -1) << "already reaped";
  }
}

}  // namespace
}  // namespace quillo
