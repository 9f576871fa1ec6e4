#pragma once
// The desktop's global-shortcut facility: parses accelerator text, registers accelerators system-wide and
// reports their presses and releases to PlatformHooks::global_shortcut.
//
// Key names are the W3C UI Events `code` values ("Space", "KeyV", "Digit1", "F5", "ArrowUp", ...): physical
// keys, whatever the keyboard layout. Every method runs on the main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace quillo {

enum Modifier : uint8_t {
  kOption = 1 << 0,
  kControl = 1 << 1,
  kShift = 1 << 2,
  kCommand = 1 << 3,
};

// A parsed accelerator: the set of modifiers (Modifier bits) and the key's `code` name.
struct Accelerator {
  uint8_t modifiers = 0;
  std::string key;
  bool operator==(const Accelerator&) const = default;
};

enum class KeyState { pressed, released };

// Tokens joined by "+", white space around each ignored, letter case ignored; every token but the last is a
// modifier, the last is a key name or one of its aliases. None when the text does not parse.
std::optional<Accelerator> parse_accelerator_text(std::string_view text);
// The `code` name of a key token (name or alias, any letter case); none for an unknown key.
std::optional<std::string> key_code_name(std::string_view token);

// What the facility answers when the system refuses a registration because another program holds it.
inline constexpr std::string_view kShortcutTaken = "taken";

// Told when a registration is lost after a change of keyboard or layout (false: its key is gone from the
// keyboard, or another program took it), and when a later change lets the facility hold it again (true).
using RegrabHandler = std::function<void(const Accelerator& accelerator, bool held)>;

class GlobalShortcuts {
 public:
  virtual ~GlobalShortcuts() = default;
  // Grabs the accelerator system-wide; fails when the system refuses it (kShortcutTaken when another program
  // holds it) or cannot map its key on this keyboard. An accelerator already registered is held once.
  virtual Result<void> register_shortcut(const Accelerator& accelerator) = 0;
  // Releases everything this application registered; other programs may take the keys once it returns.
  virtual void unregister_all() = 0;
  // Registrations outlive keyboard changes: a key that moved is grabbed anew, and a registration that could
  // not be grabbed, then or when it was made, is tried again at every later change until it is unregistered.
  virtual void set_regrab_handler(RegrabHandler handler) = 0;
};

}  // namespace quillo
