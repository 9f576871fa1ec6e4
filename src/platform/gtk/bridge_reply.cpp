#include "platform/gtk/bridge_reply.h"

#include "platform/gtk/bridge_message.h"
#include "platform/gtk/main_thread.h"

namespace quillo::gtk {

BridgeReply::BridgeReply(WebKitScriptMessageReply* reply, JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}

BridgeReply::~BridgeReply() {
  if (!answered_) webkit_script_message_reply_return_error_message(reply_, "the call was dropped unanswered");
  webkit_script_message_reply_unref(reply_);
  g_object_unref(context_);
}

void BridgeReply::answer(const IpcAnswer& answer) {
  if (answered_) return;
  answered_ = true;
  if (!answer) {
    webkit_script_message_reply_return_error_message(reply_, answer.error().c_str());
    return;
  }
  const std::string text = json_text(answer.value());
  JSCValue* value = jsc_value_new_string(context_, text.c_str());
  webkit_script_message_reply_return_value(reply_, value);
  g_object_unref(value);
}

std::shared_ptr<BridgeReply> make_bridge_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
  auto release_on_main = [](BridgeReply* done) {
    run_on_main([done] { std::unique_ptr<BridgeReply> owned(done); });
  };
  return std::shared_ptr<BridgeReply>(std::make_unique<BridgeReply>(reply, context).release(),
                                      release_on_main);
}

IpcResolver make_resolver(std::shared_ptr<BridgeReply> reply) {
  return [reply = std::move(reply)](IpcAnswer answer) {
    run_on_main([reply, answer = std::move(answer)] { reply->answer(answer); });
  };
}

}  // namespace quillo::gtk
