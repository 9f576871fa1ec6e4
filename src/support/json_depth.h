#pragma once
// How deeply outside JSON may nest. Nothing the application reads nests more than a few levels; deeper text
// would only wear out the stack in the recursive copies, comparisons and writers of parsed values.

#include <cstddef>
#include <string_view>

namespace quillo {

inline constexpr std::size_t kMaxJsonDepth = 128;

// True when no more than `max_depth` arrays and objects open inside each other in the text (brackets inside
// strings do not count). Says nothing else about whether the text is JSON.
bool json_depth_within(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

}  // namespace quillo
