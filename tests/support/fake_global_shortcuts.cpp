#include "support/fake_global_shortcuts.h"

#include <algorithm>

namespace quillo::testing {

Result<void> FakeGlobalShortcuts::register_shortcut(const Accelerator& accelerator) {
  if (std::find(held_elsewhere.begin(), held_elsewhere.end(), accelerator) != held_elsewhere.end())
    return make_error(std::string(kShortcutTaken));
  registered.push_back(accelerator);
  return {};
}

void FakeGlobalShortcuts::unregister_all() {
  registered.clear();
}

bool FakeGlobalShortcuts::is_registered(const Accelerator& accelerator) const {
  return std::find(registered.begin(), registered.end(), accelerator) != registered.end();
}

}  // namespace quillo::testing
