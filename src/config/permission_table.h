#pragma once
// The command permissions resolved from capabilities/ when the executable is built: for each command, the
// calls that may make it. The table itself is generated.

#include <span>
#include <string_view>

namespace quillo::permission_table {

enum class PageKind { local, remote };

// A remote page's URL: scheme and host exactly, the port exactly (-1: none, the scheme's default), and a
// path that is exact or, ending in "*", a prefix.
struct UrlPattern {
  std::string_view scheme;
  std::string_view host;
  int port = -1;
  std::string_view path;
};

struct Entry {
  PageKind kind;
  UrlPattern url;                             // remote entries only
  std::span<const std::string_view> windows;  // exact window labels
};

struct Command {
  std::string_view name;
  std::span<const Entry> allowed;
  std::span<const Entry> denied;  // a matching denial wins over any allowance
};

// Every command that some capability grants or denies, in ascending byte order of the name.
std::span<const Command> commands();

}  // namespace quillo::permission_table
