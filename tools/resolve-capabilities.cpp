// Build-time generator: resolves the capability files against the permission manifests and writes the C++
// source of the command permission table (config/permission_table.h).
//
//   quillo_resolve_capabilities OUTPUT.cpp WEB_APP_ORIGIN --manifest FILE... --capability FILE...
//
// A manifest declares commands and the permissions over them: {"prefix": optional name, "commands": [...],
// "permissions": [{"identifier", "commands": {"allow": [...], "deny": [...]}}], "default": optional list of
// its permission identifiers}. A capability grants permissions to windows and kinds of page:
// {"identifier", "windows": [...], "local": bool, "remote": {"urls": [...]}, "permissions": [...]}, where a
// permission is named "identifier" for the application's own manifest (no prefix) and "prefix:identifier"
// or "prefix:default" for the others. "{{web_app_origin}}" in a remote URL stands for WEB_APP_ORIGIN.

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/url.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Failure {
  std::string message;
};

struct Permission {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct Pattern {
  std::string scheme, host, path;
  int port = -1;
};

struct Entry {
  bool local = true;
  Pattern url;
  std::vector<std::string> windows;
  std::string capability;
};

struct Table {
  std::set<std::string> declared;
  std::map<std::string, std::vector<std::string>> sets;  // "prefix:default" -> permission names
  std::map<std::string, Permission> permissions;         // qualified name -> commands
  std::map<std::string, std::vector<Entry>> allowed, denied;
};

[[noreturn]] void fail(const std::string& message) {
  throw Failure{message};
}

json read_json(const fs::path& path) {
  std::ifstream in(path);
  if (!in) fail(path.string() + ": cannot read");
  json value = json::parse(in, nullptr, false);
  if (value.is_discarded() || !value.is_object()) fail(path.string() + ": not a JSON object");
  return value;
}

void only_keys(const json& object, std::initializer_list<std::string_view> allowed,
               const std::string& where) {
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (std::string_view name : allowed)
      known = known || key == name;
    if (!known) fail(where + ": unknown key \"" + key + "\"");
  }
}

std::vector<std::string> strings(const json& object, const std::string& key, const std::string& where,
                                 bool required = true) {
  if (!object.contains(key)) {
    if (required) fail(where + ": \"" + key + "\" is missing");
    return {};
  }
  const json& list = object.at(key);
  if (!list.is_array()) fail(where + ": \"" + key + "\" must be a list of texts");
  std::vector<std::string> out;
  for (const json& item : list) {
    if (!item.is_string() || item.get<std::string>().empty())
      fail(where + ": \"" + key + "\" must hold texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string text(const json& object, const std::string& key, const std::string& where) {
  if (!object.contains(key) || !object.at(key).is_string()) fail(where + ": \"" + key + "\" must be a text");
  return object.at(key).get<std::string>();
}

void load_manifest(Table& table, const fs::path& path) {
  const std::string where = path.string();
  const json manifest = read_json(path);
  only_keys(manifest, {"prefix", "commands", "permissions", "default"}, where);
  const std::string prefix = manifest.contains("prefix") ? text(manifest, "prefix", where) + ":" : "";
  std::set<std::string> own;
  for (const std::string& command : strings(manifest, "commands", where)) {
    if (!table.declared.insert(command).second) fail(where + ": command " + command + " is declared twice");
    own.insert(command);
  }
  if (!manifest.contains("permissions") || !manifest.at("permissions").is_array())
    fail(where + ": \"permissions\" must be a list");
  for (const json& entry : manifest.at("permissions")) {
    if (!entry.is_object()) fail(where + ": a permission must be an object");
    only_keys(entry, {"identifier", "commands"}, where);
    const std::string name = prefix + text(entry, "identifier", where);
    if (!entry.contains("commands") || !entry.at("commands").is_object())
      fail(where + ": " + name + ": \"commands\" must be an object");
    const json& commands = entry.at("commands");
    only_keys(commands, {"allow", "deny"}, where + ": " + name);
    Permission permission{strings(commands, "allow", where, false), strings(commands, "deny", where, false)};
    for (const auto* list : {&permission.allow, &permission.deny})
      for (const std::string& command : *list)
        if (!own.count(command)) fail(where + ": " + name + " names undeclared command " + command);
    if (!table.permissions.emplace(name, std::move(permission)).second)
      fail(where + ": permission " + name + " is defined twice");
  }
  if (manifest.contains("default")) {
    if (prefix.empty()) fail(where + ": a default set needs a prefix to be named by");
    std::vector<std::string> members;
    for (const std::string& member : strings(manifest, "default", where)) {
      if (!table.permissions.count(prefix + member)) fail(where + ": default names unknown " + member);
      members.push_back(prefix + member);
    }
    table.sets[prefix + "default"] = std::move(members);
  }
}

Pattern parse_pattern(std::string text, const std::string& origin, const std::string& where) {
  const std::string placeholder = "{{web_app_origin}}";
  for (size_t at; (at = text.find(placeholder)) != std::string::npos;)
    text.replace(at, placeholder.size(), origin);
  const auto url = quillo::parse_url(text);
  if (!url || url->host.empty()) fail(where + ": remote URL is not absolute: " + text);
  if (url->host.find('*') != std::string::npos) fail(where + ": host wildcards are not supported: " + text);
  const std::string& path = url->rest;
  if (path.empty() || path.front() != '/' || path.find_first_of("?#") != std::string::npos ||
      path.find('*') < path.size() - 1)
    fail(where + ": remote URL path must be exact or end in \"*\": " + text);
  return Pattern{url->scheme, url->host, path, url->port.value_or(-1)};
}

void load_capability(Table& table, const fs::path& path, const std::string& origin) {
  const std::string where = path.string();
  const json capability = read_json(path);
  only_keys(capability, {"identifier", "windows", "local", "remote", "permissions"}, where);
  const std::string identifier = text(capability, "identifier", where);
  if (identifier != path.stem().string()) fail(where + ": identifier must match the file name");
  const std::vector<std::string> windows = strings(capability, "windows", where);
  if (windows.empty()) fail(where + ": no window");
  for (const std::string& window : windows)
    if (window.find_first_of("*?[") != std::string::npos) fail(where + ": window patterns are exact labels");
  if (!capability.contains("local") || !capability.at("local").is_boolean())
    fail(where + ": \"local\" must be true or false");

  std::vector<Entry> entries;
  if (capability.at("local").get<bool>()) entries.push_back(Entry{true, {}, windows, identifier});
  if (capability.contains("remote")) {
    const json& remote = capability.at("remote");
    if (!remote.is_object()) fail(where + ": \"remote\" must be an object");
    only_keys(remote, {"urls"}, where);
    for (const std::string& url : strings(remote, "urls", where))
      entries.push_back(Entry{false, parse_pattern(url, origin, where), windows, identifier});
  }
  if (entries.empty()) fail(where + ": grants to no page");

  for (const std::string& reference : strings(capability, "permissions", where)) {
    std::vector<std::string> names{reference};
    if (const auto set = table.sets.find(reference); set != table.sets.end()) names = set->second;
    for (const std::string& name : names) {
      const auto permission = table.permissions.find(name);
      if (permission == table.permissions.end()) fail(where + ": unknown permission " + name);
      for (const std::string& command : permission->second.allow)
        table.allowed[command].insert(table.allowed[command].end(), entries.begin(), entries.end());
      for (const std::string& command : permission->second.deny)
        table.denied[command].insert(table.denied[command].end(), entries.begin(), entries.end());
    }
  }
}

std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string generate(const Table& table) {
  std::set<std::string> names;
  for (const auto& [name, entries] : table.allowed)
    names.insert(name);
  for (const auto& [name, entries] : table.denied)
    names.insert(name);

  std::ostringstream data, commands;
  std::map<std::vector<std::string>, std::string> window_lists;
  const auto windows_of = [&](const std::vector<std::string>& windows) {
    auto [it, inserted] = window_lists.emplace(windows, "kWindows" + std::to_string(window_lists.size()));
    if (inserted) {
      data << "constexpr std::string_view " << it->second << "[] = {";
      for (size_t i = 0; i < windows.size(); ++i)
        data << (i ? ", " : "") << cpp_literal(windows[i]);
      data << "};\n";
    }
    return it->second;
  };
  const auto emit_entries = [&](const std::string& array, const std::vector<Entry>& entries) {
    std::vector<std::string> rows;
    for (const Entry& entry : entries) {
      const std::string windows = windows_of(entry.windows);
      std::ostringstream row;
      row << "    // " << entry.capability << "\n    {";
      if (entry.local) {
        row << "PageKind::local, {}, " << windows << "},";
      } else {
        row << "PageKind::remote, {" << cpp_literal(entry.url.scheme) << ", " << cpp_literal(entry.url.host)
            << ", " << entry.url.port << ", " << cpp_literal(entry.url.path) << "}, " << windows << "},";
      }
      rows.push_back(row.str());
    }
    data << "constexpr Entry " << array << "[] = {\n";
    for (const std::string& row : rows)
      data << row << "\n";
    data << "};\n";
  };

  for (const std::string& name : names) {
    std::string allowed = "{}", denied = "{}";
    if (const auto it = table.allowed.find(name); it != table.allowed.end()) {
      allowed = "kAllow_" + name;
      emit_entries(allowed, it->second);
    }
    if (const auto it = table.denied.find(name); it != table.denied.end()) {
      denied = "kDeny_" + name;
      emit_entries(denied, it->second);
    }
    data << "\n";
    commands << "    {" << cpp_literal(name) << ", " << allowed << ", " << denied << "},\n";
  }

  std::ostringstream out;
  out << "// Generated from capabilities/ when the executable is built; do not edit.\n"
      << "#include \"config/permission_table.h\"\n\n"
      << "namespace quillo::permission_table {\n"
      << "namespace {\n\n"
      << data.str() << "constexpr Command kCommands[] = {\n"
      << commands.str() << "};\n\n"
      << "}  // namespace\n\n"
      << "std::span<const Command> commands() { return kCommands; }\n\n"
      << "}  // namespace quillo::permission_table\n";
  return out.str();
}

bool is_identifier(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 3)
      fail(
          "usage: quillo_resolve_capabilities OUTPUT.cpp WEB_APP_ORIGIN --manifest FILE... --capability "
          "FILE...");
    const fs::path output = argv[1];
    const std::string origin = argv[2];
    std::vector<fs::path> manifests, capabilities;
    std::vector<fs::path>* current = nullptr;
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--manifest") {
        current = &manifests;
      } else if (arg == "--capability") {
        current = &capabilities;
      } else if (current) {
        current->push_back(arg);
      } else {
        fail("unexpected argument " + arg);
      }
    }
    Table table;
    for (const fs::path& path : manifests)
      load_manifest(table, path);
    for (const fs::path& path : capabilities)
      load_capability(table, path, origin);
    if (table.allowed.empty() && table.denied.empty()) fail("no command is granted or denied");
    for (const auto* map : {&table.allowed, &table.denied})
      for (const auto& [name, entries] : *map)
        if (!is_identifier(name)) fail("command " + name + " is not a C++ identifier");

    std::ofstream file(output, std::ios::binary | std::ios::trunc);
    file << generate(table);
    file.close();
    if (!file) fail(output.string() + ": cannot write");
    return 0;
  } catch (const Failure& failure) {
    std::fprintf(stderr, "quillo_resolve_capabilities: %s\n", failure.message.c_str());
    return 1;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quillo_resolve_capabilities: %s\n", error.what());
    return 1;
  }
}
