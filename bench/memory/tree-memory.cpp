// Resident memory of a process tree, three ways (figures only):
//   pss   the sum of the processes' proportional set sizes: falls whenever another program maps the same
//         library pages, so it moves with whatever else runs on the machine;
//   uss   the sum of the processes' private pages: what ending the tree would give back at least;
//   sole  every physical page that the tree maps, counted once however many of its processes map it and
//         whoever else does: the tree's PSS as if it were the only program using those pages.
// `sole` reads the page map, which gives page frame numbers only to root.
//
//   tree-memory PID...   prints
//   {"pss_kb":N,"uss_kb":N,"sole_kb":N,"processes":N,"each":[[name,pss_kb,uss_kb],...]}

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Totals {
  uint64_t pss_kb = 0;
  uint64_t uss_kb = 0;
};

uint64_t field_kb(const std::string& line, const char* key) {
  if (line.rfind(key, 0) != 0) return 0;
  return std::strtoull(line.c_str() + std::char_traits<char>::length(key), nullptr, 10);
}

std::string process_name(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

Totals rollup(pid_t pid) {
  Totals totals;
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
  for (std::string line; std::getline(in, line);) {
    totals.pss_kb += field_kb(line, "Pss:");
    totals.uss_kb += field_kb(line, "Private_Clean:") + field_kb(line, "Private_Dirty:");
  }
  return totals;
}

struct Range {
  uint64_t start = 0;
  uint64_t end = 0;
};

// The mappings that have resident pages; huge reserved but untouched areas are skipped.
std::vector<Range> resident_ranges(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
  std::vector<Range> ranges;
  Range current;
  for (std::string line; std::getline(in, line);) {
    uint64_t start = 0, end = 0;
    if (std::sscanf(line.c_str(), "%" SCNx64 "-%" SCNx64 " ", &start, &end) == 2 &&
        line.find(' ') != std::string::npos && line.find(':') > line.find(' ')) {
      current = {start, end};
      continue;
    }
    if (field_kb(line, "Rss:") > 0) ranges.push_back(current);
  }
  return ranges;
}

// Appends the frame numbers of the present pages of `pid`; false when the page map hides them (not root).
bool add_frames(pid_t pid, std::vector<uint64_t>& frames) {
  const int fd = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  std::vector<uint64_t> entries(1 << 16);
  bool hidden = false;
  for (const Range& range : resident_ranges(pid)) {
    for (uint64_t address = range.start; address < range.end;) {
      const uint64_t count = std::min<uint64_t>(entries.size(), (range.end - address) / page);
      const ssize_t got = pread(fd, entries.data(), count * sizeof(uint64_t),
                                static_cast<off_t>(address / page * sizeof(uint64_t)));
      if (got <= 0) break;
      for (size_t i = 0; i < static_cast<size_t>(got) / sizeof(uint64_t); ++i) {
        const uint64_t entry = entries[i];
        if (!(entry >> 63 & 1)) continue;  // not present (or swapped)
        const uint64_t frame = entry & ((uint64_t{1} << 55) - 1);
        if (frame == 0) {
          hidden = true;  // page frame numbers are shown to root only
          continue;
        }
        frames.push_back(frame);
      }
      address += static_cast<uint64_t>(got) / sizeof(uint64_t) * page;
    }
  }
  close(fd);
  return !hidden;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s PID...\n", argv[0]);
    return 2;
  }
  Totals totals;
  std::vector<uint64_t> frames;
  bool frames_read = true;
  int processes = 0;
  std::string each;
  for (int i = 1; i < argc; ++i) {
    const pid_t pid = static_cast<pid_t>(std::strtol(argv[i], nullptr, 10));
    if (access(("/proc/" + std::to_string(pid)).c_str(), F_OK) != 0) continue;
    ++processes;
    const Totals own = rollup(pid);
    totals.pss_kb += own.pss_kb;
    totals.uss_kb += own.uss_kb;
    each += (each.empty() ? "[\"" : ",[\"") + process_name(pid) + "\"," + std::to_string(own.pss_kb) + "," +
            std::to_string(own.uss_kb) + "]";
    frames_read = add_frames(pid, frames) && frames_read;
  }
  std::sort(frames.begin(), frames.end());
  frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
  const uint64_t page_kb = static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) / 1024;
  std::printf(
      "{\"pss_kb\":%" PRIu64 ",\"uss_kb\":%" PRIu64 ",\"sole_kb\":%s,\"processes\":%d,\"each\":[%s]}\n",
      totals.pss_kb, totals.uss_kb, frames_read ? std::to_string(frames.size() * page_kb).c_str() : "null",
      processes, each.c_str());
  return 0;
}
