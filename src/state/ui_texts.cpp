#include <array>

#include "state/state.h"
#include "support/utf8.h"

namespace quillo {
namespace {

constexpr std::array<UiText, 18> kDefaultUiTexts{{
    {"placeholder", "Quil anything on your mind…"},
    {"failed", "That didn't go through. Press Return to try again."},
    {"full", "Quillo can hold 50 quils offline. Try again when you're back online."},
    {"tray_waiting", "{{count}} saved quils waiting to sync"},
    {"listening", "Quillo is listening…"},
    {"mic_denied", "Quillo can't hear you. Allow the microphone for Quillo in System Settings."},
    {"screen_permission",
     "Quillo can't see your screen yet. Turn on Quillo under Screen & System Audio Recording in System "
     "Settings, then reopen Quillo."},
    {"toast_saved", "Saved. I'll send it when you're back online."},
    {"tray_new", "New quil"},
    {"tray_voice", "Quil by voice"},
    {"tray_screenshot", "Quil a screenshot"},
    {"tray_open", "Open Quillo"},
    {"tray_quit", "Quit Quillo"},
    {"tray_update", "Restart to update"},
    {"opening", "Opening Quillo…"},
    {"offline_title", "Can't reach Quillo"},
    {"offline_body", "Check your internet connection. Quillo opens as soon as you're back online."},
    {"retry", "Try again"},
}};

}  // namespace

std::span<const UiText> default_ui_texts() {
  return kDefaultUiTexts;
}

std::string ui_text(const Ui& ui, std::string_view key) {
  if (const auto it = ui.strings.find(std::string(key)); it != ui.strings.end() && !is_blank(it->second))
    return it->second;
  for (const UiText& entry : kDefaultUiTexts)
    if (entry.key == key) return std::string(entry.text);
  return {};
}

Ui ui_with_all_texts(const Ui& ui) {
  Ui all = ui;
  for (const UiText& entry : kDefaultUiTexts)
    all.strings[std::string(entry.key)] = ui_text(ui, entry.key);
  return all;
}

}  // namespace quillo
