#pragma once
// The pending answer to one page bridge call.

#include <webkit2/webkit2.h>

#include <memory>

#include "platform/platform.h"

namespace quillo::gtk {

class BridgeReply {
 public:
  BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context);
  ~BridgeReply();
  BridgeReply(const BridgeReply&) = delete;
  BridgeReply& operator=(const BridgeReply&) = delete;

  // Main thread. Only the first answer reaches the page.
  void answer(const IpcAnswer& answer);

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

// A reply that is released on the main thread, wherever its last holder lets go of it.
std::shared_ptr<BridgeReply> make_bridge_reply(WebKitScriptMessageReply* reply, JSCContext* context);

// A resolver for the application: callable from any thread, it hands the answer to the main thread.
IpcResolver make_resolver(std::shared_ptr<BridgeReply> reply);

}  // namespace quillo::gtk
