#include "platform/gtk/xkb_key_names.h"

#include <X11/XKBlib.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace quillo::gtk {
namespace {

struct NamedKey {
  std::string_view code;
  std::string_view xkb;
};

constexpr auto kNamedKeys = std::to_array<NamedKey>({
    {"Space", "SPCE"},
    {"Enter", "RTRN"},
    {"Tab", "TAB"},
    {"Backspace", "BKSP"},
    {"Delete", "DELE"},
    {"Insert", "INS"},
    {"Home", "HOME"},
    {"End", "END"},
    {"PageUp", "PGUP"},
    {"PageDown", "PGDN"},
    {"Escape", "ESC"},
    {"ArrowUp", "UP"},
    {"ArrowDown", "DOWN"},
    {"ArrowLeft", "LEFT"},
    {"ArrowRight", "RGHT"},
    {"Minus", "AE11"},
    {"Equal", "AE12"},
    {"BracketLeft", "AD11"},
    {"BracketRight", "AD12"},
    {"Backslash", "BKSL"},
    {"Semicolon", "AC10"},
    {"Quote", "AC11"},
    {"Backquote", "TLDE"},
    {"Comma", "AB08"},
    {"Period", "AB09"},
    {"Slash", "AB10"},
    {"IntlBackslash", "LSGT"},
    {"CapsLock", "CAPS"},
    {"NumLock", "NMLK"},
    {"ScrollLock", "SCLK"},
    {"PrintScreen", "PRSC"},
    {"Pause", "PAUS"},
    {"ContextMenu", "MENU"},
    {"NumpadAdd", "KPAD"},
    {"NumpadSubtract", "KPSU"},
    {"NumpadMultiply", "KPMU"},
    {"NumpadDivide", "KPDV"},
    {"NumpadDecimal", "KPDL"},
    {"NumpadEnter", "KPEN"},
});

// Letters by their place on the rows of a QWERTY keyboard, as XKB names the keys.
struct LetterRow {
  std::string_view letters;
  std::string_view xkb;
};
constexpr std::array<LetterRow, 3> kLetterRows{{
    {"QWERTYUIOP", "AD"},
    {"ASDFGHJKL", "AC"},
    {"ZXCVBNM", "AB"},
}};

std::string numbered(std::string_view prefix, size_t index) {
  const size_t n = index + 1;
  return std::string(prefix) + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
}

struct KeyboardFree {
  void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};

bool same_name(const char (&xkb)[XkbKeyNameLength], std::string_view name) {
  const size_t length = strnlen(xkb, XkbKeyNameLength);
  return std::string_view(xkb, length) == name;
}

}  // namespace

std::optional<std::string> xkb_key_name(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    for (const LetterRow& row : kLetterRows)
      if (const size_t at = row.letters.find(code[3]); at != std::string_view::npos)
        return numbered(row.xkb, at);
    return std::nullopt;
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9')
    return numbered("AE", code[5] == '0' ? 9 : static_cast<size_t>(code[5] - '1'));
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
    return std::string("KP") + code[6];
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    const int number = std::atoi(std::string(code.substr(1)).c_str());
    if (number >= 1 && number <= 24) return numbered("FK", static_cast<size_t>(number - 1));
  }
  for (const NamedKey& key : kNamedKeys)
    if (key.code == code) return std::string(key.xkb);
  return std::nullopt;
}

std::optional<KeyCode> keycode_for_code(Display* display, std::string_view code) {
  const auto xkb_name = xkb_key_name(code);
  if (!xkb_name) return std::nullopt;
  std::unique_ptr<XkbDescRec, KeyboardFree> keyboard(XkbGetMap(display, 0, XkbUseCoreKbd));
  if (!keyboard || XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard.get()) != Success ||
      !keyboard->names || !keyboard->names->keys)
    return std::nullopt;
  const XkbNamesPtr names = keyboard->names;
  std::string_view wanted = *xkb_name;
  // An alias (e.g. <LatA> in some keycode files) names the real key it stands for.
  for (int i = 0; i < names->num_key_aliases && names->key_aliases; ++i)
    if (same_name(names->key_aliases[i].alias, wanted)) {
      wanted =
          std::string_view(names->key_aliases[i].real, strnlen(names->key_aliases[i].real, XkbKeyNameLength));
      break;
    }
  for (int keycode = keyboard->min_key_code; keycode <= keyboard->max_key_code; ++keycode)
    if (same_name(names->keys[keycode].name, wanted)) return static_cast<KeyCode>(keycode);
  return std::nullopt;
}

}  // namespace quillo::gtk
