/*
 * Test harness pieces: a self-removing temporary directory, whole-file reading, and TestApp, which
 * binds an App to the fake platform and either runs setup or only installs its hooks.
 */
#include "support/test_app.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>

#include "main/setup.h"
#include "state/state.h"

namespace quillo::testing {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::path(::testing::TempDir()) / "quillo-XXXXXX").string();
  // mkdtemp replaces the trailing XXXXXX in the buffer itself, which is why the string's data is
  // passed.
  if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create a temporary directory";
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TestApp::TestApp(DataDir data_dir)
    : fake(data_dir == DataDir::present ? std::optional(dir.path()) : std::nullopt),
      app(std::make_shared<App>(fake)) {}

void TestApp::load_state() {
  app->state = load_app_state(*app);
}

void TestApp::add_window(const std::string& label, const std::string& page) {
  WindowSpec spec;
  spec.label = label;
  spec.page = page;
  ASSERT_TRUE(fake.create_window(spec).ok());
}

void TestApp::install_hooks() {
  fake.hooks = make_platform_hooks(app);
}

int TestApp::run_setup() {
  PlatformHooks hooks = make_platform_hooks(app);
  // The delivery thread would outlive the test; tests run delivery steps themselves.
  hooks.setup = [app = app.get()] { return setup_app_objects(*app); };
  return fake.run(std::move(hooks));
}

}  // namespace quillo::testing
