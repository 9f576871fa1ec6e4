// The notification readers: the `request` argument of notify_schedule, the stored user info read back from
// a notification, and "notifications.json".

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "notify/request.h"
#include "platform/notifications/pending_file.h"
#include "support/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto value = parse_json_strict(text)) {
    if (auto request = request_from_json(*value)) {
      (void)validate_request(*request, 1'760'000'000'000.0);
      (void)requests_to_list_text({*request});
      (void)response_payload(*request);
      (void)user_info_for(*request);
    }
  }
  NotificationRequest notification{"id", "title", "body", Json{{"quillo", std::string(text)}},
                                   IntervalTrigger{}};
  if (auto request = request_from_notification(notification)) (void)response_payload(*request);
  if (auto pending = pending_from_text(text)) (void)pending_to_text(*pending);
  return 0;
}
