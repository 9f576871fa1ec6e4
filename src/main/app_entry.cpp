#include "main/app_entry.h"

#include <pthread.h>

#include <cstring>
#include <iostream>
#include <memory>

#include "capture/capture.h"
#include "config/version.h"
#include "main/setup.h"
#include "quillo_config.h"
#include "support/url.h"

namespace quillo {
namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;
constexpr int kStartFailureStatus = 101;

// The compiled-in configuration, checked once before anything runs on it.
Result<void> build_context() {
  if (auto version = parse_version(config::version); !version) return Error{version.error()};
  const auto origin = parse_url(config::web_app_origin);
  if (!origin || origin->scheme != "https" || origin->host != config::web_app_host || !origin->rest.empty())
    return make_error("invalid web app origin " + std::string(config::web_app_origin));
  return {};
}

void* build_context_thread(void* out) {
  *static_cast<Result<void>*>(out) = build_context();
  return nullptr;
}

// Builds the context on a thread with an 8 MiB stack and waits for it. Answers an exit status on failure.
std::optional<int> build_context_on_large_stack() {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  Result<void> context;
  pthread_t thread;
  const int started = pthread_create(&thread, &attributes, build_context_thread, &context);
  pthread_attr_destroy(&attributes);
  if (started != 0) {
    std::cerr << "unable to create thread with 8MiB stack: " << std::strerror(started) << '\n';
    return kStartFailureStatus;
  }
  pthread_join(thread, nullptr);
  if (!context) {
    std::cerr << "failed to create the application context: " << context.error() << '\n';
    return kStartFailureStatus;
  }
  return std::nullopt;
}

}  // namespace

int app_entry(Platform& platform) {
  if (const auto failed = build_context_on_large_stack()) return *failed;
  // Shared with the background threads, which run until the process ends.
  auto app = std::make_shared<App>(platform);
  const int status = platform.run(make_platform_hooks(app));
  // The process ends without destructors: what a screenshot under way holds goes now.
  end_screenshots(*app);
  return status;
}

}  // namespace quillo
