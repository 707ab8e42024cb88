// libFuzzer target for the reply decoding: any body the service (or anything posing as
// it) sends must decode without crashing, and every reading of it must be safe.
#include <cstddef>
#include <cstdint>
#include <string>

#include "service/lesson_info.h"
#include "service/service_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string body(reinterpret_cast<const char*>(data), size);
  std::optional<ReplyObject> reply = DecodeReply(body);
  if (!reply)
    return 0;
  std::string code = reply->Text("retCode", "-1");
  (void)IsSuccessCode(code);
  (void)RoomReplyCode(code);
  (void)reply->Text("retMsg", "ok");
  (void)reply->Text("token");
  (void)ReplyTimeSeconds(reply->Text("lessonStartTimeNum"));
  if (auto member = reply->Object("memberInfo"))
    (void)member->Text("memberName");
  if (auto list = reply->Array("lessonList")) {
    for (const Json::Value& entry : *list)
      (void)LessonFromListEntry(ReplyObject(entry));
  }
  if (auto info = reply->Object("lessonInfo")) {
    LessonInfo lesson;
    UpdateLessonFromEntrance(*info, lesson);
  }
  if (auto pictures = reply->Array("lessonPictures")) {
    for (const Json::Value& picture : *pictures)
      (void)ReplyValueText(picture);
  }
  if (auto tool = reply->Object("toolInfo"))
    (void)tool->Text("version");
  return 0;
}
