#pragma once
// An IPC answer given as ready JSON text, for records that keep their member order: a Json object would
// sort its keys. It travels as a binary value, which no parsed JSON can produce, and the platform sends
// the text itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace quillo {

inline constexpr std::uint8_t kAnswerTextSubtype = 0x4a;

inline nlohmann::json answer_with_text(const std::string& json_text) {
  return nlohmann::json::binary(std::vector<std::uint8_t>(json_text.begin(), json_text.end()),
                                kAnswerTextSubtype);
}

// The ready text of such an answer; none for an ordinary value.
inline std::optional<std::string> answer_text(const nlohmann::json& answer) {
  if (!answer.is_binary() || !answer.get_binary().has_subtype() ||
      answer.get_binary().subtype() != kAnswerTextSubtype)
    return std::nullopt;
  const auto& bytes = answer.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace quillo
