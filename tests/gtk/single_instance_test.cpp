// The single-instance lock and the processes this one starts: a real lock file in a temporary data directory,
// real child processes.
#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

extern char** environ;

namespace quillo::gtk {
namespace {

// A child that lives until the test lets it go: `cat` reading a pipe whose writing end only the test holds.
class Child {
 public:
  Child() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    char cat[] = "cat";
    char* argv[] = {cat, nullptr};
    if (posix_spawnp(&pid_, "cat", &actions, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    feed_ = ends[1];
  }
  ~Child() {
    if (feed_ >= 0) close(feed_);
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int feed_ = -1;
};

bool close_on_exec(int fd) {
  return (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "quillo-instance-XXXXXX").string();
    ASSERT_NE(mkdtemp(name.data()), nullptr);
    data_dir_ = name;
  }
  void TearDown() override { std::filesystem::remove_all(data_dir_); }

  std::filesystem::path data_dir_;
};

TEST_F(SingleInstanceTest, AChildStartedAfterTheClaimDoesNotKeepTheLock) {
  auto first = SingleInstance::claim(data_dir_);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->holds_lock());
  const Child child;
  ASSERT_TRUE(child.started());
  first.reset();
  EXPECT_NE(SingleInstance::claim(data_dir_), nullptr)
      << "the child holds the lock of an instance that ended";
}

// A restarted process finds the lock on a descriptor that children would inherit, and starts processes (the
// web context's) before it claims the lock.
TEST_F(SingleInstanceTest, AfterARestartTheInheritedLockReachesNoChild) {
  const int inherited = open((data_dir_ / ".instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(inherited, 0);
  ASSERT_EQ(flock(inherited, LOCK_EX | LOCK_NB), 0);
  ASSERT_FALSE(close_on_exec(inherited));

  SingleInstance::keep_inherited_lock_from_children(data_dir_);
  EXPECT_TRUE(close_on_exec(inherited));

  const Child child;
  ASSERT_TRUE(child.started());
  auto restarted = SingleInstance::claim(data_dir_);
  ASSERT_NE(restarted, nullptr) << "the restarted process takes the lock over";
  restarted.reset();  // closes the inherited descriptor
  EXPECT_NE(SingleInstance::claim(data_dir_), nullptr)
      << "the child holds the lock of an instance that ended";
}

}  // namespace
}  // namespace quillo::gtk
