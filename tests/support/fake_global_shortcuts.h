#pragma once
// An in-memory global-shortcut facility: keeps what the application registered, refuses the accelerators a
// test says another program holds, and delivers simulated presses of registered accelerators.

#include <functional>
#include <vector>

#include "platform/global_shortcuts.h"

namespace quillo::testing {

class FakeGlobalShortcuts : public GlobalShortcuts {
 public:
  Result<void> register_shortcut(const Accelerator& accelerator) override;
  void unregister_all() override;

  bool is_registered(const Accelerator& accelerator) const;

  std::vector<Accelerator> registered;
  std::vector<Accelerator> held_elsewhere;  // registrations of these are refused as taken
};

}  // namespace quillo::testing
