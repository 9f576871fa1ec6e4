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
  KeyCode evdev;
};

constexpr auto kNamedKeys = std::to_array<NamedKey>({
    {"Space", "SPCE", 65},
    {"Enter", "RTRN", 36},
    {"Tab", "TAB", 23},
    {"Backspace", "BKSP", 22},
    {"Delete", "DELE", 119},
    {"Insert", "INS", 118},
    {"Home", "HOME", 110},
    {"End", "END", 115},
    {"PageUp", "PGUP", 112},
    {"PageDown", "PGDN", 117},
    {"Escape", "ESC", 9},
    {"ArrowUp", "UP", 111},
    {"ArrowDown", "DOWN", 116},
    {"ArrowLeft", "LEFT", 113},
    {"ArrowRight", "RGHT", 114},
    {"Minus", "AE11", 20},
    {"Equal", "AE12", 21},
    {"BracketLeft", "AD11", 34},
    {"BracketRight", "AD12", 35},
    {"Backslash", "BKSL", 51},
    {"Semicolon", "AC10", 47},
    {"Quote", "AC11", 48},
    {"Backquote", "TLDE", 49},
    {"Comma", "AB08", 59},
    {"Period", "AB09", 60},
    {"Slash", "AB10", 61},
    {"IntlBackslash", "LSGT", 94},
    {"CapsLock", "CAPS", 66},
    {"NumLock", "NMLK", 77},
    {"ScrollLock", "SCLK", 78},
    {"PrintScreen", "PRSC", 107},
    {"Pause", "PAUS", 127},
    {"ContextMenu", "MENU", 135},
    {"NumpadAdd", "KPAD", 86},
    {"NumpadSubtract", "KPSU", 82},
    {"NumpadMultiply", "KPMU", 63},
    {"NumpadDivide", "KPDV", 106},
    {"NumpadDecimal", "KPDL", 91},
    {"NumpadEnter", "KPEN", 104},
});

// Letters by their place on the rows of a QWERTY keyboard, as XKB names the keys, with the evdev keycode of
// each row's first key.
struct LetterRow {
  std::string_view letters;
  std::string_view xkb;
  KeyCode first_evdev;
};
constexpr std::array<LetterRow, 3> kLetterRows{{
    {"QWERTYUIOP", "AD", 24},
    {"ASDFGHJKL", "AC", 38},
    {"ZXCVBNM", "AB", 52},
}};
// The keypad's digits 0 to 9 (their XKB names are KP0 to KP9).
constexpr std::array<KeyCode, 10> kKeypadDigits{90, 87, 88, 89, 83, 84, 85, 79, 80, 81};

struct PhysicalKey {
  std::string xkb;
  KeyCode evdev = 0;
};

std::string numbered(std::string_view prefix, size_t index) {
  const size_t n = index + 1;
  return std::string(prefix) + static_cast<char>('0' + n / 10) + static_cast<char>('0' + n % 10);
}

std::optional<PhysicalKey> physical_key(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    for (const LetterRow& row : kLetterRows)
      if (const size_t at = row.letters.find(code[3]); at != std::string_view::npos)
        return PhysicalKey{numbered(row.xkb, at), static_cast<KeyCode>(row.first_evdev + at)};
    return std::nullopt;
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    const size_t index = code[5] == '0' ? 9 : static_cast<size_t>(code[5] - '1');
    return PhysicalKey{numbered("AE", index), static_cast<KeyCode>(10 + index)};
  }
  if (code.size() == 7 && code.starts_with("Numpad") && code[6] >= '0' && code[6] <= '9')
    return PhysicalKey{std::string("KP") + code[6], kKeypadDigits[static_cast<size_t>(code[6] - '0')]};
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    const int number = std::atoi(std::string(code.substr(1)).c_str());
    // F1-F10 and F11-F12 sit in two runs; F13-F24 in a third.
    if (number >= 1 && number <= 24) {
      const int evdev = number <= 10 ? 66 + number : number <= 12 ? 84 + number : 178 + number;
      return PhysicalKey{numbered("FK", static_cast<size_t>(number - 1)), static_cast<KeyCode>(evdev)};
    }
  }
  for (const NamedKey& key : kNamedKeys)
    if (key.code == code) return PhysicalKey{std::string(key.xkb), key.evdev};
  return std::nullopt;
}

struct KeyboardFree {
  void operator()(XkbDescPtr keyboard) const { XkbFreeKeyboard(keyboard, 0, True); }
};

bool same_name(const char (&xkb)[XkbKeyNameLength], std::string_view name) {
  const size_t length = strnlen(xkb, XkbKeyNameLength);
  return std::string_view(xkb, length) == name;
}

// Whether the core keyboard mapping gives the keycode any symbol: a keycode the keyboard lacks has none.
bool types_anything(Display* display, KeyCode keycode) {
  int min = 0;
  int max = 0;
  XDisplayKeycodes(display, &min, &max);
  if (keycode < min || keycode > max) return false;
  int per_keycode = 0;
  std::unique_ptr<KeySym, decltype(&XFree)> symbols(XGetKeyboardMapping(display, keycode, 1, &per_keycode),
                                                    &XFree);
  if (!symbols) return false;
  for (int i = 0; i < per_keycode; ++i)
    if (symbols.get()[i] != NoSymbol) return true;
  return false;
}

}  // namespace

std::optional<std::string> xkb_key_name(std::string_view code) {
  const auto key = physical_key(code);
  if (!key) return std::nullopt;
  return key->xkb;
}

std::optional<KeyCode> evdev_keycode(std::string_view code) {
  const auto key = physical_key(code);
  if (!key) return std::nullopt;
  return key->evdev;
}

std::optional<KeyCode> keycode_for_code(Display* display, std::string_view code) {
  const auto key = physical_key(code);
  if (!key) return std::nullopt;
  std::unique_ptr<XkbDescRec, KeyboardFree> keyboard(XkbGetMap(display, 0, XkbUseCoreKbd));
  if (!keyboard || XkbGetNames(display, XkbKeyNamesMask | XkbKeyAliasesMask, keyboard.get()) != Success ||
      !keyboard->names || !keyboard->names->keys) {
    if (types_anything(display, key->evdev)) return key->evdev;
    return std::nullopt;
  }
  const XkbNamesPtr names = keyboard->names;
  std::string_view wanted = key->xkb;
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
