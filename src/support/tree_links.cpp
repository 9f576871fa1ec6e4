#include "support/tree_links.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "support/tree_path.h"

namespace quillo {
namespace {

// As the kernel's limit on links followed in one lookup.
constexpr int kMaxHops = 40;
// Components looked at over all links of one tree: what a real installation needs is far below.
constexpr size_t kMaxSteps = 1'000'000;

class LinkResolver {
 public:
  explicit LinkResolver(int root) : root_(root) {}

  // Resolves `text` from the directory `where`, whose first `known` components exist, and leaves the place it
  // leads to in `where`. Answers how many of its components exist; none when it leaves the tree.
  Result<std::optional<size_t>> resolve(std::vector<std::string>& where, size_t known, std::string_view text,
                                        int& hops) {
    if (text.empty() || text.starts_with('/')) return std::optional<size_t>();
    while (!text.empty()) {
      const size_t slash = text.find('/');
      const std::string_view part = text.substr(0, slash);
      text.remove_prefix(slash == std::string_view::npos ? text.size() : slash + 1);
      if (++steps_ > kMaxSteps) return make_error("the links are too many or too long");
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        if (where.empty()) return std::optional<size_t>();
        where.pop_back();
        known = std::min(known, where.size());
        continue;
      }
      where.emplace_back(part);
      if (known + 1 != where.size()) continue;  // below a name that does not exist
      struct stat status;
      if (fstatat(root_, joined(where).c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) continue;
        return make_error("cannot look at " + joined(where) + ": " + std::strerror(errno));
      }
      if (!S_ISLNK(status.st_mode)) {
        known = where.size();
        continue;
      }
      if (++hops > kMaxHops) return make_error("links loop at " + joined(where));
      auto target = read_link(where);
      if (!target) return Error{target.error()};
      where.pop_back();
      auto reached = resolve(where, where.size(), *target, hops);
      if (!reached || !*reached) return reached;
      known = **reached;
    }
    return std::optional<size_t>(known);
  }

 private:
  Result<std::string> read_link(const std::vector<std::string>& link) const {
    std::string target(4096, '\0');
    const ssize_t length = readlinkat(root_, joined(link).c_str(), target.data(), target.size());
    if (length < 0 || static_cast<size_t>(length) >= target.size())
      return make_error("cannot read the link " + joined(link));
    target.resize(static_cast<size_t>(length));
    return target;
  }

  int root_;
  size_t steps_ = 0;
};

}  // namespace

Result<void> check_links_stay_inside(int root, const std::vector<std::vector<std::string>>& links) {
  LinkResolver resolver(root);
  for (const std::vector<std::string>& link : links) {
    // The link's own path, looked up from the root, leads through the link.
    std::vector<std::string> where;
    int hops = 0;
    auto reached = resolver.resolve(where, 0, joined(link), hops);
    if (!reached) return Error{reached.error()};
    if (!*reached) return make_error("link leaves the tree: " + joined(link));
  }
  return {};
}

}  // namespace quillo
