#include "toast/toast.h"

namespace quillo {

const std::array<std::string_view, 20> toast_phrases = {
    "Got it, boss.",
    "I'll keep it for you.",
    "Safe with me.",
    "Tucked under my wing.",
    "Noted. Carry on.",
    "Consider it remembered.",
    "One less thing in your head.",
    "Leave it with me.",
    "Caught it.",
    "Filed. You may forget it now.",
    "Mine now. I'll sort it.",
    "Heard you the first time.",
    "On it. Back to work, you.",
    "Stashed in the nest.",
    "Your brain can let go.",
    "Sorted before you blink.",
    "Got it. Don't mention it.",
    "Added to the pile. A tidy pile.",
    "Yours truly has it.",
    "Done. That was easy.",
};

size_t pick_phrase_index(size_t count, uint32_t microsecond, size_t last) {
  if (count <= 1) return 0;
  size_t index = microsecond % count;
  if (index == last) {
    index = last + 1;
    if (index == count) index = 0;
  }
  return index;
}

}  // namespace quillo
