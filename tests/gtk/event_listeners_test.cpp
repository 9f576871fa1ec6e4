#include "platform/gtk/event_listeners.h"

#include <gtest/gtest.h>

namespace quillo::gtk {
namespace {

using Windows = std::vector<std::string>;

TEST(EventListeners, DeliversOnlyToWindowsThatListen) {
  EventListeners listeners;
  listeners.listen("toast", "toast");
  listeners.listen("bar", "ui");
  listeners.listen("bar", "shown");
  listeners.listen("toast", "ui");
  EXPECT_EQ(listeners.windows_listening("ui"), (Windows{"bar", "toast"}));
  EXPECT_EQ(listeners.windows_listening("toast"), (Windows{"toast"}));
  EXPECT_EQ(listeners.windows_listening("returned"), Windows{});
}

TEST(EventListeners, ListeningTwiceIsListeningOnce) {
  EventListeners listeners;
  listeners.listen("bar", "ui");
  listeners.listen("bar", "ui");
  EXPECT_EQ(listeners.windows_listening("ui"), (Windows{"bar"}));
  listeners.unlisten("bar", "ui");
  EXPECT_FALSE(listeners.listens("bar", "ui"));
  listeners.unlisten("bar", "ui");  // nothing left: no effect
  listeners.unlisten("main", "ui");
}

TEST(EventListeners, ANewPageForgetsWhatTheOldOneListenedFor) {
  EventListeners listeners;
  listeners.listen("bar", "ui");
  listeners.listen("bar", "shown");
  listeners.listen("toast", "toast");
  listeners.forget("bar");
  EXPECT_FALSE(listeners.listens("bar", "ui"));
  EXPECT_FALSE(listeners.listens("bar", "shown"));
  EXPECT_TRUE(listeners.listens("toast", "toast"));
}

}  // namespace
}  // namespace quillo::gtk
