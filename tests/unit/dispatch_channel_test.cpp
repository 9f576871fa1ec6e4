#include <gtest/gtest.h>

#include "app/dispatch_channel.h"
#include "support/test_app.h"

namespace quillo {
namespace {

TEST(DispatchText, IsTheGuardedCallWithCompactJson) {
  const Json payload = {{"text", "say \"hi\" \\ back\nnow\t\x01 é 😀 </script>"}, {"id", "d1-1"}};
  EXPECT_EQ(dispatch_text("capture_text", payload),
            "window.__quilloDesktop && window.__quilloDesktop.dispatch('capture_text', "
            "{\"id\":\"d1-1\",\"text\":\"say \\\"hi\\\" \\\\ back\\nnow\\t\\u0001 é 😀 </script>\"});");
}

TEST(DispatchText, WritesNestedObjectsWithAscendingKeys) {
  const Json payload = {{"b", {{"z", 1}, {"a", nullptr}}}, {"a", {true, 2.5, "x"}}, {"B", false}};
  EXPECT_EQ(dispatch_text("hotkey_used", payload),
            "window.__quilloDesktop && window.__quilloDesktop.dispatch('hotkey_used', "
            "{\"B\":false,\"a\":[true,2.5,\"x\"],\"b\":{\"a\":null,\"z\":1}});");
}

TEST(DispatchToWebApp, EvaluatesTheTextInWindowMain) {
  testing::TestApp t;
  t.add_window("main", "/index.html");
  t.add_window("bar", "/bar.html");
  const Json payload = {{"id", "x"}};
  dispatch_to_web_app(*t.app, "capture_text", payload);
  ASSERT_EQ(t.fake.scripts.size(), 1u);
  EXPECT_EQ(t.fake.scripts[0].window, "main");
  EXPECT_EQ(t.fake.scripts[0].script, dispatch_text("capture_text", payload));
}

}  // namespace
}  // namespace quillo
