#pragma once
// The web app's UI settings and translated texts.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace quillo {

struct Ui {
  std::optional<std::string> theme;   // "dark" or "light" once cleaned
  bool rtl = false;                   // right-to-left layout
  std::optional<std::string> locale;  // language tag
  bool signed_in = false;             // JSON key "signedIn"
  std::unordered_map<std::string, std::string> strings;  // UI text key -> the web app's text
  std::vector<std::string> phrases;                      // toast phrases

  bool operator==(const Ui&) const = default;
};

}  // namespace quillo
