#include "platform/gtk/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "quillo_config.h"

namespace quillo::gtk {
namespace {

constexpr char kLockFile[] = ".instance.lock";
constexpr char kGreeting[] = "show\n";
constexpr auto kConnectPatience = std::chrono::seconds(5);
constexpr auto kConnectRetry = std::chrono::milliseconds(100);
constexpr guint kAnswerPatienceSeconds = 5;

// In the per-user runtime directory, named after the data directory, so that instances with different data
// directories never meet, and short enough for a socket address.
std::filesystem::path socket_path_for(const std::filesystem::path& data_dir) {
  const size_t key = std::hash<std::string>{}(std::filesystem::absolute(data_dir).string());
  char name[96];
  g_snprintf(name, sizeof name, "%s-%016zx.sock", std::string(config::identifier).c_str(), key);
  return std::filesystem::path(g_get_user_runtime_dir()) / name;
}

GObjectPtr<GSocketAddress> address_of(const std::filesystem::path& path) {
  return adopt(g_unix_socket_address_new(path.c_str()));
}

// The descriptors of this process that name `file`, other than `except`.
std::vector<int> descriptors_of(const struct stat& file, int except) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
    const std::string name = entry.path().filename().string();
    int fd = -1;
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc()) continue;
    struct stat status;
    if (fd == except || fstat(fd, &status) != 0 || status.st_dev != file.st_dev ||
        status.st_ino != file.st_ino)
      continue;
    found.push_back(fd);
  }
  return found;
}

// After a restart the lock comes across the re-execution on a descriptor of its own, which holds it: the
// descriptor of this process that names the lock file and can take the lock. -1 when there is none.
int inherited_lock(int fresh) {
  struct stat lock_file;
  if (fstat(fresh, &lock_file) != 0) return -1;
  for (const int fd : descriptors_of(lock_file, fresh)) {
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) continue;
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
  }
  return -1;
}

}  // namespace

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::filesystem::path& data_dir) {
  g_mkdir_with_parents(data_dir.c_str(), 0700);
  const std::filesystem::path lock_path = data_dir / kLockFile;
  const int fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::make_unique<SingleInstance>(-1, socket_path_for(data_dir));  // cannot tell: run
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int inherited = inherited_lock(fd);
    close(fd);
    if (inherited < 0) return nullptr;
    return std::make_unique<SingleInstance>(inherited, socket_path_for(data_dir));
  }
  return std::make_unique<SingleInstance>(fd, socket_path_for(data_dir));
}

void SingleInstance::keep_inherited_lock_from_children(const std::filesystem::path& data_dir) {
  struct stat lock_file;
  if (stat((data_dir / kLockFile).c_str(), &lock_file) != 0) return;
  for (const int fd : descriptors_of(lock_file, -1))
    fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

SingleInstance::SingleInstance(int lock_fd, std::filesystem::path socket_path)
    : lock_fd_(lock_fd), socket_path_(std::move(socket_path)) {}

SingleInstance::~SingleInstance() {
  if (service_) {
    g_signal_handlers_disconnect_by_data(service_.get(), this);
    g_socket_service_stop(service_.get());
    g_socket_listener_close(G_SOCKET_LISTENER(service_.get()));
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
}

void SingleInstance::keep_across_exec(bool keep) {
  if (lock_fd_ >= 0) fcntl(lock_fd_, F_SETFD, keep ? 0 : FD_CLOEXEC);
}

Result<void> SingleInstance::listen(std::function<void()> on_launch) {
  on_launch_ = std::move(on_launch);
  g_mkdir_with_parents(socket_path_.parent_path().c_str(), 0700);
  unlink(socket_path_.c_str());  // left by an instance that ended without cleaning up; we hold the lock
  service_ = adopt(g_socket_service_new());
  auto address = address_of(socket_path_);
  GError* raw_error = nullptr;
  // Only this user may connect.
  const mode_t previous = umask(0077);
  const gboolean added =
      g_socket_listener_add_address(G_SOCKET_LISTENER(service_.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                    G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &raw_error);
  umask(previous);
  GErrorPtr error(raw_error);
  if (!added) {
    service_.reset();
    return make_error("cannot listen on " + socket_path_.string() + ": " + error_text(error.get()));
  }
  g_signal_connect(service_.get(), "incoming", G_CALLBACK(on_incoming), this);
  g_socket_service_start(service_.get());
  return {};
}

gboolean SingleInstance::on_incoming(GSocketService*, GSocketConnection* connection, GObject*,
                                     gpointer self) {
  auto& instance = *static_cast<SingleInstance*>(self);
  GSocket* socket = g_socket_connection_get_socket(connection);
  auto credentials = adopt(g_socket_get_credentials(socket, nullptr));
  if (!credentials || g_credentials_get_unix_user(credentials.get(), nullptr) != getuid()) return TRUE;
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection));
  g_output_stream_write_all(out, "ok\n", 3, nullptr, nullptr, nullptr);
  g_io_stream_close(G_IO_STREAM(connection), nullptr, nullptr);
  if (instance.on_launch_) instance.on_launch_();
  return TRUE;
}

Result<void> SingleInstance::notify_running(const std::filesystem::path& data_dir) {
  const auto address = address_of(socket_path_for(data_dir));
  const auto give_up = std::chrono::steady_clock::now() + kConnectPatience;
  std::string last_error;
  // The running instance may still be starting; it listens once its setup is done.
  while (std::chrono::steady_clock::now() < give_up) {
    auto client = adopt(g_socket_client_new());
    // A running instance that is stuck must not hang this launch too.
    g_socket_client_set_timeout(client.get(), kAnswerPatienceSeconds);
    GError* raw_error = nullptr;
    auto connection = adopt(
        g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, &raw_error));
    GErrorPtr error(raw_error);
    if (connection) {
      GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
      GInputStream* in = g_io_stream_get_input_stream(G_IO_STREAM(connection.get()));
      char reply[8] = {};
      if (g_output_stream_write_all(out, kGreeting, sizeof kGreeting - 1, nullptr, nullptr, nullptr) &&
          g_input_stream_read(in, reply, sizeof reply - 1, nullptr, nullptr) > 0)
        return {};
      last_error = "no answer";
    } else {
      last_error = error_text(error.get());
    }
    std::this_thread::sleep_for(kConnectRetry);
  }
  return make_error("the running instance did not answer: " + last_error);
}

}  // namespace quillo::gtk
