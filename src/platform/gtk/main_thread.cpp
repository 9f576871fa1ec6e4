#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

namespace quillo::gtk {
namespace {

std::atomic<std::thread::id> main_thread_id{};

gboolean run_work(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void free_work(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void adopt_main_thread() {
  main_thread_id = std::this_thread::get_id();
}

bool on_main_thread() {
  return std::this_thread::get_id() == main_thread_id.load();
}

// Like g_main_context_invoke, except that work from another thread is always queued: while the loop is not
// running, g_main_context_invoke would run it on the calling thread.
void run_on_main(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // GLib owns the heap copy from here on and frees it through free_work.
  g_source_set_callback(source, run_work, std::make_unique<std::function<void()>>(std::move(work)).release(),
                        free_work);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void run_on_main_and_wait(std::function<void()> work) {
  if (on_main_thread()) {
    work();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  run_on_main([done, work = std::move(work)] {
    work();
    done->set_value();
  });
  finished.wait();
}

}  // namespace quillo::gtk
