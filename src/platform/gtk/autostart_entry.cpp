#include "platform/gtk/autostart_entry.h"

namespace quillo::gtk {

std::string desktop_exec_value(std::string_view program) {
  // The argument is quoted; inside the quotes ", `, $ and \ take a backslash. "%" is a field code unless
  // doubled. Then the string-value rules of the entry file double every backslash once more and spell out
  // line breaks and tabs.
  std::string quoted = "\"";
  for (char c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
    if (c == '%') quoted.push_back('%');
    quoted.push_back(c);
  }
  quoted.push_back('"');
  std::string value;
  for (char c : quoted) {
    if (c == '\n') {
      value += "\\n";
    } else if (c == '\r') {
      value += "\\r";
    } else if (c == '\t') {
      value += "\\t";
    } else {
      if (c == '\\') value.push_back('\\');
      value.push_back(c);
    }
  }
  return value;
}

std::string autostart_entry_text(std::string_view name, std::string_view program) {
  std::string clean_name;
  for (char c : name)
    clean_name.push_back(c == '\n' || c == '\r' ? ' ' : c);
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         clean_name +
         "\n"
         "Exec=" +
         desktop_exec_value(program) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

}  // namespace quillo::gtk
