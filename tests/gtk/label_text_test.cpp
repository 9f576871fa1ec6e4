#include "platform/gtk/label_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace quillo::gtk {
namespace {

using namespace std::string_literals;

TEST(LabelText, KeepsTheWholeTextPastANul) {
  const std::string label = label_text("New\0 evil\0"s);
  EXPECT_EQ(label, "New\xEF\xBF\xBD evil\xEF\xBF\xBD");
  EXPECT_EQ(std::strlen(label.c_str()), label.size());
  EXPECT_EQ(label_text("Neue Notiz \xE2\x80\x94 ok"), "Neue Notiz \xE2\x80\x94 ok");
  EXPECT_EQ(label_text(""), "");
}

}  // namespace
}  // namespace quillo::gtk
