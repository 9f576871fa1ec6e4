#pragma once
// Whether the symbolic links of an unpacked tree stay inside it, judged once the whole tree is in place.

#include <string>
#include <vector>

#include "support/result.h"

namespace quillo {

// Each link (its components below the directory `root`) is resolved the way the kernel would, within the
// tree: links met on the way are followed, and names that do not exist yet are taken as they read, so a
// dangling link is judged by where it would point once its target exists. Refused: a link that leads out of
// the tree (an absolute target, or ".." above the root), and one that loops.
Result<void> check_links_stay_inside(int root, const std::vector<std::vector<std::string>>& links);

}  // namespace quillo
