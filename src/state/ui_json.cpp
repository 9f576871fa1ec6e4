#include "state/state.h"
#include "support/json_read.h"

namespace quillo {
namespace {

template <class JsonType>
JsonType optional_text(const std::optional<std::string>& text) {
  return text ? JsonType(*text) : JsonType(nullptr);
}

}  // namespace

Result<Ui> ui_from_json(const Json& value) {
  Ui ui;
  FieldReader reader(value, "struct Ui");
  reader.optional("theme", ui.theme);
  reader.optional("rtl", ui.rtl);
  reader.optional("locale", ui.locale);
  reader.optional("signedIn", ui.signed_in);
  reader.optional("strings", ui.strings);
  reader.optional("phrases", ui.phrases);
  if (auto done = reader.finish(); !done) return Error{done.error()};
  return ui;
}

Result<Ui> ui_from_text(std::string_view text) {
  auto value = parse_json_strict(text);
  if (!value) return Error{value.error()};
  return ui_from_json(*value);
}

std::string ui_to_json_string(const Ui& ui) {
  // A record written whole keeps its field order.
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  out["theme"] = optional_text<nlohmann::ordered_json>(ui.theme);
  out["rtl"] = ui.rtl;
  out["locale"] = optional_text<nlohmann::ordered_json>(ui.locale);
  out["signedIn"] = ui.signed_in;
  out["strings"] = nlohmann::ordered_json::object();
  for (const auto& [key, text] : ui.strings)
    out["strings"][key] = text;
  out["phrases"] = ui.phrases;
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Json ui_to_value(const Ui& ui) {
  Json out = Json::object();
  out["theme"] = optional_text<Json>(ui.theme);
  out["rtl"] = ui.rtl;
  out["locale"] = optional_text<Json>(ui.locale);
  out["signedIn"] = ui.signed_in;
  out["strings"] = Json::object();
  for (const auto& [key, text] : ui.strings)
    out["strings"][key] = text;
  out["phrases"] = ui.phrases;
  return out;
}

}  // namespace quillo
