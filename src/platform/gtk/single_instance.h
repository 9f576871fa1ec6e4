#pragma once
// One running instance per user and data directory: the first launch holds a lock file in the data
// directory and listens on a unix socket; a later launch finds the lock taken, tells the first through the
// socket, and ends. Needs no session bus. A restart hands the lock to the re-executed process, which takes it
// over.

#include <gio/gio.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/gtk/glib_handles.h"
#include "support/result.h"

namespace quillo::gtk {

class SingleInstance {
 public:
  // Takes the lock in `data_dir`. None when another instance holds it.
  static std::unique_ptr<SingleInstance> claim(const std::filesystem::path& data_dir);
  // Tells the running instance of `data_dir` that the user launched the application again.
  static Result<void> notify_running(const std::filesystem::path& data_dir);
  // After a restart the lock of `data_dir` arrives on a descriptor that the next program started would keep,
  // holding the lock after this process has ended: makes it close-on-exec. Call before anything is started.
  static void keep_inherited_lock_from_children(const std::filesystem::path& data_dir);

  SingleInstance(int lock_fd, std::filesystem::path socket_path);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // Starts answering later launches; `on_launch` runs on the main thread for each.
  Result<void> listen(std::function<void()> on_launch);
  // Whether the lock passes to the program this process re-executes into: set right before the re-execution,
  // and cleared again when it fails.
  void keep_across_exec(bool keep);
  // False when the lock file could not be opened and this instance runs without knowing of others.
  bool holds_lock() const { return lock_fd_ >= 0; }

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer self);

  int lock_fd_;
  std::filesystem::path socket_path_;
  GObjectPtr<GSocketService> service_;
  std::function<void()> on_launch_;
};

}  // namespace quillo::gtk
