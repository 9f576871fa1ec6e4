#include <algorithm>

#include "state/state.h"
#include "support/utf8.h"

namespace quillo {
namespace {

constexpr size_t kMaxLocaleBytes = 12;
constexpr size_t kMaxPhrases = 30;
constexpr size_t kMaxPhraseChars = 60;
constexpr size_t kMaxStringChars = 240;

bool is_locale_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_table_key(std::string_view key) {
  const auto table = default_ui_texts();
  return std::any_of(table.begin(), table.end(), [&](const UiText& entry) { return entry.key == key; });
}

}  // namespace

Ui clean_ui(Ui ui) {
  if (ui.theme && *ui.theme != "dark" && *ui.theme != "light") ui.theme.reset();

  if (ui.locale && (ui.locale->size() > kMaxLocaleBytes ||
                    !std::all_of(ui.locale->begin(), ui.locale->end(), is_locale_char)))
    ui.locale.reset();

  std::vector<std::string> phrases;
  for (const std::string& phrase : ui.phrases) {
    if (phrases.size() == kMaxPhrases) break;
    const std::string_view trimmed = trim_unicode_whitespace(phrase);
    if (trimmed.empty() || utf8_length(trimmed) > kMaxPhraseChars) continue;
    phrases.emplace_back(trimmed);
  }
  ui.phrases = std::move(phrases);

  // Only the table's keys survive, so far fewer entries remain than any cap on their number.
  std::erase_if(ui.strings, [](const auto& entry) {
    return !is_table_key(entry.first) || utf8_length(entry.second) > kMaxStringChars;
  });
  return ui;
}

}  // namespace quillo
