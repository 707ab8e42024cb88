/*
 * Sends the four lesson reports and turns each reply into stored room data and one result code.
 * The public methods all go through Send, which attaches the report kind to the request as its
 * context; OnRequestFinish reads it back to know which report was answered. A network failure
 * leads back into Send until the re-sends are used up, while other outcomes end in Finish, which
 * tells the listeners.
 */
#include "service/virtual_room.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "service/service_reply.h"
#include "service/user_manager.h"

namespace {

constexpr int kMaxResends = 3;

}  // namespace

VirtualRoom& VirtualRoom::Instance() {
  // UserManager's instance is complete before this one is constructed, so it is destroyed later
  // and the reference in user_ stays valid.
  static VirtualRoom instance(LoadServiceSetup(), UserManager::Instance());
  return instance;
}

VirtualRoom::VirtualRoom(ServiceSetup setup, UserManager& user)
    : setup_(std::move(setup)), user_(user) {
  runner_.SetCallback(this);
}

VirtualRoom::~VirtualRoom() {
  runner_.SetCallback(nullptr);
  runner_.Stop();
}

bool VirtualRoom::Entrance(bool first) {
  return Send(kRoomEntrance, first);
}
bool VirtualRoom::Start(bool first) {
  return Send(kRoomStart, first);
}
bool VirtualRoom::End(bool first) {
  return Send(kRoomEnd, first);
}
bool VirtualRoom::Sync(bool first) {
  return Send(kRoomSync, first);
}

bool VirtualRoom::Send(int kind, bool first) {
  // Token and lesson id are read at each send, so a re-send carries the current values, not those
  // of the failed request.
  const std::string token = user_.GetToken();
  const ServiceAddresses& at = setup_.addresses;
  std::string url;
  switch (kind) {
    case kRoomEntrance:
      url = at.Entrance(token, lessonId_);
      break;
    case kRoomStart:
      url = at.Start(token, lessonId_);
      break;
    case kRoomEnd:
      url = at.End(token, lessonId_);
      break;
    case kRoomSync:
      url = at.Sync(token, lessonId_);
      break;
    default:
      return false;
  }
  return first ? runner_.RequestFirst(url, kind) : runner_.Request(url, kind);
}

void VirtualRoom::Finish(int kind, int code) {
  Notify(&IRoomEvent::OnFinish, this, kind, code, message_);
}

void VirtualRoom::OnRequestFinish(int status, const std::string& reply, const std::any& context) {
  // The cast matches only a context holding exactly an int, as Send passes it; a request queued
  // through runner() with another context is ignored here.
  const int* kindPtr = std::any_cast<int>(&context);
  if (!kindPtr)
    return;
  const int kind = *kindPtr;
  if (status == HttpStatusSendFailed) {
    int& retries = retries_[kind];
    // Starting from 0, the first three failures raise the counter to 1, 2 and 3 and send again;
    // the fourth finds 3 and reports kRoomCodeNetworkLost.
    if (retries >= kMaxResends) {
      Finish(kind, kRoomCodeNetworkLost);
    } else {
      ++retries;
      Send(kind, true);
    }
    return;
  }
  // Any status other than a send failure ends the run of failures, even if the report itself
  // failed.
  if (auto found = retries_.find(kind); found != retries_.end())
    found->second = 0;
  if (status != HttpStatusOk || reply.empty()) {
    Finish(kind, kRoomCodeFailed);
    return;
  }
  std::optional<ReplyObject> root = DecodeReply(reply);
  if (!root) {
    Finish(kind, kRoomCodeBadReply);
    return;
  }
  if (std::string message = root->Text("retMsg"); !message.empty())
    message_ = message;
  const std::string retCode = root->Text("retCode", "-1");
  if (!IsSuccessCode(retCode)) {
    Finish(kind, RoomReplyCode(retCode));
    return;
  }
  // Read before Finish, so the getters already return the new data inside OnFinish.
  ReadPayload(kind, *root);
  Finish(kind, 0);
}

void VirtualRoom::ReadPayload(int kind, const ReplyObject& root) {
  if (kind == kRoomEntrance) {
    if (std::string push = root.Text("videoPushUrl"); !push.empty())
      pushUrl_ = push;
    if (std::string chat = root.Text("videoChatUrl"); !chat.empty())
      chatUrl_ = chat;
    if (std::optional<ReplyObject> info = root.Object("lessonInfo"))
      UpdateLessonFromEntrance(*info, lesson_);
    if (auto pictures = root.Array("lessonPictures")) {
      for (const Json::Value& picture : *pictures)
        pictures_.push_back(ReplyValueText(picture));
    }
  } else if (kind == kRoomSync) {
    const std::string text = root.Text("lessonTotalOnline", "0");
    long online = std::strtol(text.c_str(), nullptr, 10);
    // strtol gives 0 for text without leading digits, and long can be wider than int:
    // "99999999999" becomes 2147483647 instead of being cut to its low bits.
    onlineCount_ = static_cast<int>(std::clamp<long>(online, INT_MIN, INT_MAX));
  }
}
