#include <array>
#include <cmath>

#include "notify/request.h"
#include "support/json_read.h"

namespace quillo {
namespace {

Error expected(const Json& value, std::string_view what) {
  return make_error("invalid type: " + describe_json(value) + ", expected " + std::string(what));
}

Error wrong_length(size_t length, std::string_view what) {
  return make_error("invalid length " + std::to_string(length) + ", expected " + std::string(what));
}

Result<uint8_t> decode_u8(const Json& value) {
  if (!value.is_number_integer()) return expected(value, "u8");
  const bool fits = value.is_number_unsigned() ? value.get<uint64_t>() <= 255
                                               : value.get<int64_t>() >= 0 && value.get<int64_t>() <= 255;
  if (!fits) return make_error("invalid value: " + describe_json(value) + ", expected u8");
  return static_cast<uint8_t>(value.get<uint64_t>());
}

// The fields of one variant or record, read from an object by key or from an array by position.
template <size_t N>
Result<std::array<const Json*, N>> fields_of(const Json& value, const std::array<std::string_view, N>& keys,
                                             size_t skip, std::string_view record,
                                             std::string_view elements) {
  std::array<const Json*, N> out{};
  if (value.is_object()) {
    for (size_t i = 0; i < N; ++i) {
      const auto it = value.find(keys[i]);
      if (it == value.end()) return make_error("missing field `" + std::string(keys[i]) + "`");
      out[i] = &*it;
    }
    return out;
  }
  if (value.is_array()) {
    const std::string with = std::string(record) + " with " + std::string(elements);
    if (value.size() != N + skip) return wrong_length(value.size(), with);
    for (size_t i = 0; i < N; ++i)
      out[i] = &value[i + skip];
    return out;
  }
  return expected(value, record);
}

template <class T, class Decode>
Result<void> read_into(const Json& value, T& out, Decode decode) {
  auto decoded = decode(value);
  if (!decoded) return Error{decoded.error()};
  out = std::move(decoded).value();
  return {};
}

Result<Trigger> variant_fields(const Json& value, Trigger::Type type) {
  Trigger trigger;
  trigger.type = type;
  if (type == Trigger::Type::date) {
    auto fields = fields_of<1>(value, {"date"}, 1, "struct variant Trigger::Date", "1 element");
    if (!fields) return Error{fields.error()};
    if (auto read = read_into(*(*fields)[0], trigger.date, decode_number); !read) return Error{read.error()};
    return trigger;
  }
  if (type == Trigger::Type::daily) {
    auto fields = fields_of<2>(value, {"hour", "minute"}, 1, "struct variant Trigger::Daily", "2 elements");
    if (!fields) return Error{fields.error()};
    if (auto read = read_into(*(*fields)[0], trigger.hour, decode_u8); !read) return Error{read.error()};
    if (auto read = read_into(*(*fields)[1], trigger.minute, decode_u8); !read) return Error{read.error()};
    return trigger;
  }
  auto fields =
      fields_of<3>(value, {"weekday", "hour", "minute"}, 1, "struct variant Trigger::Weekly", "3 elements");
  if (!fields) return Error{fields.error()};
  if (auto read = read_into(*(*fields)[0], trigger.weekday, decode_u8); !read) return Error{read.error()};
  if (auto read = read_into(*(*fields)[1], trigger.hour, decode_u8); !read) return Error{read.error()};
  if (auto read = read_into(*(*fields)[2], trigger.minute, decode_u8); !read) return Error{read.error()};
  return trigger;
}

Result<Trigger::Type> tag_of(const Json& tag) {
  if (!tag.is_string()) return expected(tag, "variant identifier");
  const auto& word = tag.get_ref<const std::string&>();
  if (word == "date") return Trigger::Type::date;
  if (word == "daily") return Trigger::Type::daily;
  if (word == "weekly") return Trigger::Type::weekly;
  return make_error("unknown variant `" + word + "`, expected one of `date`, `daily`, `weekly`");
}

}  // namespace

Result<Trigger> trigger_from_json(const Json& value) {
  const Json* tag = nullptr;
  if (value.is_object()) {
    const auto it = value.find("type");
    if (it == value.end()) return make_error("missing field `type`");
    tag = &*it;
  } else if (value.is_array()) {
    if (value.empty()) return wrong_length(0, "internally tagged enum Trigger");
    tag = &value[0];
  } else {
    return expected(value, "internally tagged enum Trigger");
  }
  auto type = tag_of(*tag);
  if (!type) return Error{type.error()};
  return variant_fields(value, *type);
}

Result<Request> request_from_json(const Json& value) {
  auto fields = fields_of<5>(value, {"identifier", "title", "body", "data", "trigger"}, 0, "struct Request",
                             "5 elements");
  if (!fields) return Error{fields.error()};
  Request request;
  const std::array<std::string*, 4> texts{&request.identifier, &request.title, &request.body, &request.data};
  for (size_t i = 0; i < texts.size(); ++i)
    if (auto read = read_into(*(*fields)[i], *texts[i], decode_string); !read) return Error{read.error()};
  if (auto read = read_into(*(*fields)[4], request.trigger, trigger_from_json); !read)
    return Error{read.error()};
  return request;
}

}  // namespace quillo
