#include <algorithm>
#include <array>
#include <utility>

#include "platform/global_shortcuts.h"

namespace quillo {
namespace {

// Alias (upper case) -> `code` name. Letters, digits and F-keys are generated below.
constexpr auto kNamedKeys = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"SPACE", "Space"},
    {"ENTER", "Enter"},
    {"RETURN", "Enter"},
    {"TAB", "Tab"},
    {"BACKSPACE", "Backspace"},
    {"DELETE", "Delete"},
    {"DEL", "Delete"},
    {"INSERT", "Insert"},
    {"HOME", "Home"},
    {"END", "End"},
    {"PAGEUP", "PageUp"},
    {"PAGEDOWN", "PageDown"},
    {"ESCAPE", "Escape"},
    {"ESC", "Escape"},
    {"ARROWUP", "ArrowUp"},
    {"UP", "ArrowUp"},
    {"ARROWDOWN", "ArrowDown"},
    {"DOWN", "ArrowDown"},
    {"ARROWLEFT", "ArrowLeft"},
    {"LEFT", "ArrowLeft"},
    {"ARROWRIGHT", "ArrowRight"},
    {"RIGHT", "ArrowRight"},
    {"MINUS", "Minus"},
    {"-", "Minus"},
    {"EQUAL", "Equal"},
    {"=", "Equal"},
    {"PLUS", "Equal"},
    {"BRACKETLEFT", "BracketLeft"},
    {"[", "BracketLeft"},
    {"BRACKETRIGHT", "BracketRight"},
    {"]", "BracketRight"},
    {"BACKSLASH", "Backslash"},
    {"\\", "Backslash"},
    {"SEMICOLON", "Semicolon"},
    {";", "Semicolon"},
    {"QUOTE", "Quote"},
    {"'", "Quote"},
    {"BACKQUOTE", "Backquote"},
    {"`", "Backquote"},
    {"COMMA", "Comma"},
    {",", "Comma"},
    {"PERIOD", "Period"},
    {".", "Period"},
    {"SLASH", "Slash"},
    {"/", "Slash"},
    {"INTLBACKSLASH", "IntlBackslash"},
    {"CAPSLOCK", "CapsLock"},
    {"NUMLOCK", "NumLock"},
    {"SCROLLLOCK", "ScrollLock"},
    {"PRINTSCREEN", "PrintScreen"},
    {"PAUSE", "Pause"},
    {"CONTEXTMENU", "ContextMenu"},
    {"NUMPADADD", "NumpadAdd"},
    {"NUMPADSUBTRACT", "NumpadSubtract"},
    {"NUMPADMULTIPLY", "NumpadMultiply"},
    {"NUMPADDIVIDE", "NumpadDivide"},
    {"NUMPADDECIMAL", "NumpadDecimal"},
    {"NUMPADENTER", "NumpadEnter"},
});

constexpr std::string_view kWhiteSpace = " \t\n\r\f\v";

std::string_view trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(kWhiteSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kWhiteSpace) - first + 1);
}

std::string upper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return out;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// "F1".."F24"
std::optional<std::string> function_key(std::string_view token) {
  if (token.size() < 2 || token.size() > 3 || token[0] != 'F') return std::nullopt;
  if (!std::all_of(token.begin() + 1, token.end(), is_digit) || token[1] == '0') return std::nullopt;
  const int number = std::stoi(std::string(token.substr(1)));
  if (number < 1 || number > 24) return std::nullopt;
  return std::string(token);
}

std::optional<std::string> numpad_digit(std::string_view token) {
  if (token.size() == 7 && token.starts_with("NUMPAD") && is_digit(token[6]))
    return "Numpad" + std::string(1, token[6]);
  return std::nullopt;
}

std::optional<uint8_t> modifier_of(std::string_view token) {
  static constexpr auto kModifiers = std::to_array<std::pair<std::string_view, uint8_t>>({
      {"ALT", kOption},
      {"OPTION", kOption},
      {"CTRL", kControl},
      {"CONTROL", kControl},
      {"SHIFT", kShift},
      {"CMD", kCommand},
      {"COMMAND", kCommand},
      {"SUPER", kCommand},
      {"CMDORCTRL", kCommand},
      {"CMDORCONTROL", kCommand},
      {"COMMANDORCTRL", kCommand},
      {"COMMANDORCONTROL", kCommand},
  });
  const std::string name = upper(token);
  for (const auto& [spelling, modifier] : kModifiers)
    if (spelling == name) return modifier;
  return std::nullopt;
}

}  // namespace

std::optional<std::string> key_code_name(std::string_view token) {
  const std::string name = upper(token);
  if (name.size() == 1 && name[0] >= 'A' && name[0] <= 'Z') return "Key" + name;
  if (name.size() == 4 && name.starts_with("KEY") && name[3] >= 'A' && name[3] <= 'Z')
    return "Key" + name.substr(3);
  if (name.size() == 1 && is_digit(name[0])) return "Digit" + name;
  if (name.size() == 6 && name.starts_with("DIGIT") && is_digit(name[5])) return "Digit" + name.substr(5);
  if (auto key = function_key(name)) return key;
  if (auto key = numpad_digit(name)) return key;
  for (const auto& [alias, code] : kNamedKeys)
    if (alias == name) return std::string(code);
  return std::nullopt;
}

std::optional<Accelerator> parse_accelerator_text(std::string_view text) {
  Accelerator accelerator;
  size_t start = 0;
  while (true) {
    const size_t plus = text.find('+', start);
    const std::string_view token =
        trimmed(text.substr(start, plus == std::string_view::npos ? plus : plus - start));
    if (token.empty()) return std::nullopt;
    if (plus == std::string_view::npos) {
      auto key = key_code_name(token);
      if (!key) return std::nullopt;
      accelerator.key = std::move(*key);
      return accelerator;
    }
    const auto modifier = modifier_of(token);
    if (!modifier) return std::nullopt;  // an unknown token, or a key before the last token
    accelerator.modifiers |= *modifier;
    start = plus + 1;
  }
}

}  // namespace quillo
