#include "platform/gtk/autostart_entry.h"

#include <gtest/gtest.h>

namespace quillo::gtk {
namespace {

TEST(AutostartEntry, QuotesTheProgramPath) {
  struct Case {
    const char* program;
    const char* exec;
  };
  const Case cases[] = {
      {"/opt/quillo/quillo", R"("/opt/quillo/quillo")"},
      {"/home/a b/Quillo App/quillo", R"("/home/a b/Quillo App/quillo")"},
      {"/tmp/say \"hi\"/q", R"("/tmp/say \\"hi\\"/q")"},
      {"/tmp/$HOME/`x`/q", R"("/tmp/\\$HOME/\\`x\\`/q")"},
      {"/tmp/back\\slash/q", R"("/tmp/back\\\\slash/q")"},
      {"/tmp/100%/q", R"("/tmp/100%%/q")"},
      {"/tmp/line\nbreak", R"("/tmp/line\nbreak")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(desktop_exec_value(c.program), c.exec) << c.program;
}

TEST(AutostartEntry, StartsTheProgramWithoutArguments) {
  EXPECT_EQ(autostart_entry_text("Quillo", "/opt/quillo/quillo"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quillo\n"
            "Exec=\"/opt/quillo/quillo\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

}  // namespace
}  // namespace quillo::gtk
