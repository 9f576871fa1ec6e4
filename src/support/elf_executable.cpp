#include "support/elf_executable.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/tree_path.h"

// The running program's own ELF header, placed by the linker.
extern "C" const ElfW(Ehdr) __ehdr_start;

namespace quillo {

Result<void> check_runs_here(int root, std::span<const std::string> parts) {
  const std::string name = joined(parts);
  auto file = open_beneath(root, parts, O_RDONLY | O_NONBLOCK);
  if (!file) return make_error("no " + name);
  struct stat status;
  if (fstat(file->get(), &status) != 0 || !S_ISREG(status.st_mode))
    return make_error(name + " is not a regular file");
  if ((status.st_mode & S_IXUSR) == 0) return make_error(name + " is not executable");
  ElfW(Ehdr) header;
  ssize_t got;
  do {
    got = pread(file->get(), &header, sizeof header, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
    return make_error(name + " is not an ELF executable");
  const ElfW(Ehdr)& own = __ehdr_start;
  if (header.e_ident[EI_CLASS] != own.e_ident[EI_CLASS] || header.e_ident[EI_DATA] != own.e_ident[EI_DATA] ||
      header.e_machine != own.e_machine)
    return make_error(name + " is built for another machine");
  if (header.e_type != ET_EXEC && header.e_type != ET_DYN) return make_error(name + " is not an executable");
  return {};
}

}  // namespace quillo
