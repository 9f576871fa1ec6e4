#include "platform/gtk/desktop_notifications.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillo::gtk {
namespace {

using namespace std::chrono_literals;

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kIntrospection =
    "<node><interface name='org.freedesktop.Notifications'>"
    " <method name='Notify'>"
    "  <arg type='s' direction='in'/><arg type='u' direction='in'/><arg type='s' direction='in'/>"
    "  <arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='as' direction='in'/>"
    "  <arg type='a{sv}' direction='in'/><arg type='i' direction='in'/><arg type='u' direction='out'/>"
    " </method>"
    " <method name='GetCapabilities'><arg type='as' direction='out'/></method>"
    "</interface></node>";

GObjectPtr<GDBusConnection> connect(const std::string& address) {
  GError* raw_error = nullptr;
  auto bus = adopt(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error));
  GErrorPtr error(raw_error);
  EXPECT_TRUE(bus) << error_text(error.get());
  return bus;
}

// A notification server that numbers the notifications it is asked to show from 1 and sends the signals
// a test asks for. It answers on a thread of its own, as the presenter's calls wait for their replies.
class StandInServer {
 public:
  explicit StandInServer(std::string address) : address_(std::move(address)) {
    thread_ = std::thread([this] { run(); });
    std::unique_lock lock(mutex_);
    if (!ready_changed_.wait_for(lock, 30s, [&] { return ready_.has_value(); }))
      ADD_FAILURE() << "the stand-in server did not own the notification service name";
  }
  StandInServer(const StandInServer&) = delete;
  StandInServer& operator=(const StandInServer&) = delete;
  ~StandInServer() {
    g_main_context_invoke(
        context_,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        loop_);
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  bool ready() {
    std::lock_guard lock(mutex_);
    return ready_.value_or(false);
  }

  void action_invoked(uint32_t id) { emit("ActionInvoked", g_variant_new("(us)", id, "default")); }
  void closed(uint32_t id) { emit("NotificationClosed", g_variant_new("(uu)", id, 2u)); }

 private:
  void emit(const char* signal, GVariant* parameters) {
    g_dbus_connection_emit_signal(bus_.get(), nullptr, kPath, kName, signal, parameters, nullptr);
  }

  void run() {
    g_main_context_push_thread_default(context_);
    bus_ = connect(address_);
    bool owned = false;
    if (bus_) {
      GError* raw_error = nullptr;
      GVariant* reply =
          g_dbus_connection_call_sync(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                      "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", kName, 4u),
                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &raw_error);
      GErrorPtr error(raw_error);
      uint32_t result = 0;
      if (reply) {
        g_variant_get(reply, "(u)", &result);
        g_variant_unref(reply);
      }
      GDBusNodeInfo* info = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
      static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
      owned = result == 1 && g_dbus_connection_register_object(bus_.get(), kPath, info->interfaces[0],
                                                               &vtable, this, nullptr, nullptr) != 0;
      g_dbus_node_info_unref(info);
    }
    {
      std::lock_guard lock(mutex_);
      ready_ = owned;
    }
    ready_changed_.notify_all();
    g_main_loop_run(loop_);
    bus_.reset();
    g_main_context_pop_thread_default(context_);
  }

  static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                             GVariant*, GDBusMethodInvocation* invocation, gpointer self) {
    auto* server = static_cast<StandInServer*>(self);
    if (g_strcmp0(method, "Notify") == 0) {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++server->last_id_));
    } else {
      const char* none[] = {nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", none));
    }
  }

  const std::string address_;
  GMainContext* context_ = g_main_context_new();
  GMainLoop* loop_ = g_main_loop_new(context_, FALSE);
  GObjectPtr<GDBusConnection> bus_;
  uint32_t last_id_ = 0;  // server thread only
  std::mutex mutex_;
  std::condition_variable ready_changed_;
  std::optional<bool> ready_;
  std::thread thread_;
};

NotificationRequest request(std::string identifier) {
  return NotificationRequest{std::move(identifier), "title", "body", nlohmann::json::object(),
                             IntervalTrigger{1}};
}

class DesktopNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_test_dbus_new(G_TEST_DBUS_NONE);
    g_test_dbus_up(bus_);
    address_ = g_test_dbus_get_bus_address(bus_);
    if (server_at_start_) start_server();
  }
  void start_server() {
    server_ = std::make_unique<StandInServer>(address_);
    ASSERT_TRUE(server_->ready());
  }
  void TearDown() override {
    presenter_.reset();
    server_.reset();
    g_test_dbus_down(bus_);
    g_object_unref(bus_);
  }

  DesktopNotifications& presenter(size_t remembered = 10'000) {
    presenter_ = std::make_unique<DesktopNotifications>(connect(address_), remembered);
    presenter_->set_click_handler([this](const NotificationRequest& r) { clicks_.push_back(r.identifier); });
    return *presenter_;
  }
  void show(size_t count) {
    for (size_t i = 1; i <= count; ++i)
      ASSERT_TRUE(presenter_->show(request(std::to_string(i))));
  }
  // Runs the main context until `done` answers true; false when that takes more than 30 s.
  static bool run_until(const std::function<bool()>& done) {
    bool timed_out = false;
    const guint timeout = g_timeout_add_seconds(
        30,
        [](gpointer flag) {
          *static_cast<bool*>(flag) = true;
          return G_SOURCE_REMOVE;
        },
        &timed_out);
    while (!timed_out && !done())
      g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(timeout);
    return !timed_out;
  }
  // Runs the main context until the click on `identifier` has arrived. The server's signals keep their
  // order, so every signal sent before that click has been handled too.
  void wait_for_click(const std::string& identifier) {
    ASSERT_TRUE(run_until([&] {
      return std::find(clicks_.begin(), clicks_.end(), identifier) != clicks_.end();
    })) << "the click on "
        << identifier << " never arrived";
  }

  bool server_at_start_ = true;
  GTestDBus* bus_ = nullptr;
  std::string address_;
  std::unique_ptr<StandInServer> server_;
  std::unique_ptr<DesktopNotifications> presenter_;
  std::vector<std::string> clicks_;
};

TEST_F(DesktopNotificationsTest, EveryNotificationStillOpenOnTheServerCanBeClicked) {
  presenter();
  show(300);
  server_->action_invoked(1);
  server_->action_invoked(300);
  wait_for_click("300");
  EXPECT_EQ(clicks_, (std::vector<std::string>{"1", "300"}));
}

TEST_F(DesktopNotificationsTest, ANotificationTheServerClosedIsForgotten) {
  presenter();
  show(3);
  // A real server reports the click first and then closes the notification.
  server_->action_invoked(1);
  server_->closed(1);
  server_->closed(2);
  server_->action_invoked(1);  // a misbehaving server: the notification is gone
  server_->action_invoked(2);
  server_->action_invoked(3);
  wait_for_click("3");
  EXPECT_EQ(clicks_, (std::vector<std::string>{"1", "3"}));
}

TEST_F(DesktopNotificationsTest, AServerThatNeverClosesAnythingCostsAtMostTheBound) {
  presenter(2);
  show(3);
  server_->action_invoked(1);
  server_->action_invoked(2);
  server_->action_invoked(3);
  wait_for_click("3");
  EXPECT_EQ(clicks_, (std::vector<std::string>{"2", "3"}));
}

TEST_F(DesktopNotificationsTest, TheServiceOnTheBusWhenListeningStartsIsSeen) {
  int calls = 0;
  presenter().set_service_handler([&] { ++calls; });
  ASSERT_TRUE(run_until([&] { return calls == 1; })) << "the service was never seen";
  EXPECT_EQ(presenter_->services_seen(), 1u);
}

class DesktopNotificationsWithoutServer : public DesktopNotificationsTest {
 protected:
  DesktopNotificationsWithoutServer() { server_at_start_ = false; }
};

TEST_F(DesktopNotificationsWithoutServer, AServiceThatComesLaterIsSeenAndShowsWhatFailedBefore) {
  int calls = 0;
  presenter().set_service_handler([&] { ++calls; });
  EXPECT_FALSE(presenter_->show(request("early")));
  EXPECT_EQ(presenter_->services_seen(), 0u);
  start_server();
  ASSERT_TRUE(run_until([&] { return calls == 1; })) << "the service that came was never seen";
  EXPECT_EQ(presenter_->services_seen(), 1u);
  EXPECT_TRUE(presenter_->show(request("early")));
}

TEST_F(DesktopNotificationsWithoutServer, NoHandlerIsCalledOnceItIsCleared) {
  int calls = 0;
  presenter().set_service_handler([&] { ++calls; });
  presenter_->set_service_handler(nullptr);
  start_server();
  ASSERT_TRUE(run_until([&] { return presenter_->services_seen() == 1; }));
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace quillo::gtk
