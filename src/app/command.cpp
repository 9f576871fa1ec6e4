/*
 * Builds the error text that `arg` returns when a command argument is missing or fails decoding.
 */
#include "app/command.h"

namespace quillo {

Error invalid_args(std::string_view key, std::string_view command, std::string_view reason) {
  return make_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                    "`: " + std::string(reason));
}

}  // namespace quillo
