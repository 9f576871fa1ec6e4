#include "support/fake_global_shortcuts.h"

#include <algorithm>
#include <utility>

namespace quillo::testing {

Result<void> FakeGlobalShortcuts::register_shortcut(const Accelerator& accelerator) {
  if (is_registered(accelerator)) return {};
  if (std::find(held_elsewhere.begin(), held_elsewhere.end(), accelerator) != held_elsewhere.end()) {
    if (std::find(lost.begin(), lost.end(), accelerator) == lost.end()) lost.push_back(accelerator);
    return make_error(std::string(kShortcutTaken));
  }
  std::erase(lost, accelerator);
  registered.push_back(accelerator);
  return {};
}

void FakeGlobalShortcuts::unregister_all() {
  registered.clear();
  lost.clear();
}

void FakeGlobalShortcuts::set_regrab_handler(RegrabHandler handler) {
  regrab_handler = std::move(handler);
}

bool FakeGlobalShortcuts::is_registered(const Accelerator& accelerator) const {
  return std::find(registered.begin(), registered.end(), accelerator) != registered.end();
}

void FakeGlobalShortcuts::keyboard_changed() {
  const std::vector<Accelerator> held = std::exchange(registered, {});
  const std::vector<Accelerator> lost_before = lost;
  std::vector<std::pair<Accelerator, bool>> changes;
  for (const Accelerator& accelerator : held)
    if (!register_shortcut(accelerator).ok()) changes.emplace_back(accelerator, false);
  for (const Accelerator& accelerator : lost_before)
    if (register_shortcut(accelerator).ok()) changes.emplace_back(accelerator, true);
  for (const auto& [accelerator, now_held] : changes)
    if (regrab_handler) regrab_handler(accelerator, now_held);
}

}  // namespace quillo::testing
