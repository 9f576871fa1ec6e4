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
  void set_regrab_handler(RegrabHandler handler) override;

  bool is_registered(const Accelerator& accelerator) const;
  // A new keyboard on which every key moved: each registration is grabbed anew, and those in
  // `held_elsewhere` are lost; each lost one free now is held again. The handler hears of every change.
  void keyboard_changed();

  std::vector<Accelerator> registered;
  std::vector<Accelerator> lost;            // registered but refused, tried again at every change
  std::vector<Accelerator> held_elsewhere;  // registrations of these are refused as taken
  RegrabHandler regrab_handler;
};

}  // namespace quillo::testing
