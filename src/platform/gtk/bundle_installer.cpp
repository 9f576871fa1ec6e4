#include "platform/gtk/bundle_installer.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/version.h"
#include "platform/gtk/main_thread.h"
#include "support/program_version.h"

namespace quillo::gtk {
namespace {

struct Executable {
  std::filesystem::path installation;  // PREFIX
  std::filesystem::path relative;      // bin/quillo
};

// Only an executable that lies in a "bin" directory belongs to an installation; a build tree does not.
Result<Executable> running_executable() {
  std::error_code error;
  const std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return make_error("cannot find the running executable");
  if (path.parent_path().filename() != "bin")
    return make_error(path.string() + " is not installed under bin/");
  return Executable{path.parent_path().parent_path(), std::filesystem::path("bin") / path.filename()};
}

std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> arguments;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\0', start);
    arguments.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return arguments;
}

// Each program of a release, started from the unpacked tree, must answer the release's version within this.
constexpr std::chrono::milliseconds kVersionDeadline{10000};
// The program that makes the update checks, which a release carries beside bin/quillo.
constexpr std::string_view kUpdateCheckProgram = "quillo-update-check";

std::string_view without_leading_v(std::string_view text) {
  while (text.starts_with('v'))
    text.remove_prefix(1);
  return text;
}

// `program` (relative to the unpacked tree `fresh`) answers `version`, as the signature names it.
Result<void> check_answers_version(const std::filesystem::path& fresh, const std::filesystem::path& program,
                                   std::string_view version) {
  auto answer = ask_program_version(fresh / program, kVersionDeadline);
  if (!answer) return make_error(program.string() + " " + answer.error());
  const auto answered = parse_version(*answer);
  const auto expected = parse_version(without_leading_v(version));
  if (!answered || !expected || !(*answered == *expected))
    return make_error(program.string() + " answered " + *answer + ", not " + std::string(version));
  return {};
}

// Made when the process starts: after an update, /proc/self/exe names the replaced file.
const Result<Executable>& installed_executable() {
  static const Result<Executable> executable = running_executable();
  return executable;
}

}  // namespace

BundleInstaller::BundleInstaller(RestartHandover handover) : handover_(std::move(handover)) {
  installed_executable();
}

bool BundleInstaller::is_installed() {
  return installed_executable().ok();
}

Result<void> BundleInstaller::check_installable() {
  const auto& executable = installed_executable();
  if (!executable) return Error{executable.error()};
  return quillo::check_installable(executable->installation);
}

Result<void> BundleInstaller::install_bundle(std::span<const uint8_t> archive, std::string_view version) {
  const auto& executable = installed_executable();
  if (!executable) return Error{executable.error()};
  const std::filesystem::path helper = executable->relative.parent_path() / kUpdateCheckProgram;
  auto replaced =
      replace_installation(archive, executable->installation, executable->relative,
                           [&](const std::filesystem::path& fresh) -> Result<void> {
                             for (const auto& program : {executable->relative, helper})
                               if (auto answers = check_answers_version(fresh, program, version); !answers)
                                 return answers;
                             return {};
                           });
  if (!replaced) return Error{replaced.error()};
  std::lock_guard lock(replaced_mutex_);
  if (replaced_) discard(*replaced_);
  replaced_ = std::move(*replaced);
  return {};
}

void BundleInstaller::run_install(std::function<bool()> work, std::function<void(bool)> done) {
  wait_for_install();
  worker_ = std::jthread([work = std::move(work), done = std::move(done)]() mutable {
    const bool installed = work();
    run_on_main([done = std::move(done), installed] { done(installed); });
  });
}

void BundleInstaller::wait_for_install() {
  if (worker_.joinable()) worker_.join();
}

void BundleInstaller::restart() {
  const auto& executable = installed_executable();
  if (!executable) return;
  std::vector<std::string> arguments = own_arguments();
  if (arguments.empty()) arguments.push_back(executable->relative.filename().string());
  std::vector<char*> argv;
  for (std::string& argument : arguments)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  if (handover_.before) handover_.before();
  const std::string path = (executable->installation / executable->relative).string();
  execv(path.c_str(), argv.data());
  const int failure = errno;
  if (handover_.failed) handover_.failed();
  std::fprintf(stderr, "[quillo] could not restart into the update (%s: %s); Quillo goes on running\n",
               path.c_str(), std::strerror(failure));
  std::lock_guard lock(replaced_mutex_);
  if (!replaced_) return;
  if (auto restored = put_back(*replaced_); !restored)
    std::fprintf(stderr, "[quillo] could not put the earlier installation back: %s\n",
                 restored.error().c_str());
  replaced_.reset();
}

void BundleInstaller::discard_replaced() {
  std::lock_guard lock(replaced_mutex_);
  if (replaced_) discard(*replaced_);
  replaced_.reset();
}

void BundleInstaller::remove_leftovers() {
  const auto& executable = installed_executable();
  if (executable) quillo::remove_leftovers(executable->installation);
}

}  // namespace quillo::gtk
