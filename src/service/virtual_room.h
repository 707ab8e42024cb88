// VirtualRoom: the room process's client for the four reports of a live lesson
// (entrance, start, end, sync). It keeps what the entrance reply hands out (push
// address, chat address, lesson, presentation pictures) and the students online from
// the last sync, and tells its listeners the outcome of every report through
// "OnFinish". A network failure is re-sent at once, ahead of everything waiting, up to
// three times in a row per kind. Listeners (IRoomEvent) are borrowed.
//
// Threads: the UI thread only; events fire there.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/event_handler_list.h"
#include "service/lesson_info.h"
#include "service/request_runner.h"
#include "service/service_setup.h"

class VirtualRoom;
class UserManager;

// Report kinds (the `kind` of OnFinish).
enum RoomRequestKind {
  kRoomEntrance = 1,
  kRoomStart = 2,
  kRoomEnd = 3,
  kRoomSync = 5,
};

// Codes of OnFinish besides the service's own (0 = success, > 0 its "retCode").
inline constexpr int kRoomCodeBadReply = -1;     // not JSON, or an unusable "retCode"
inline constexpr int kRoomCodeFailed = -2;       // status 1 or 3, or 4 with an empty body
inline constexpr int kRoomCodeNetworkLost = -3;  // network failure after three re-sends

class IRoomEvent {
 public:
  virtual ~IRoomEvent() = default;
  // `message` is the room's last non-empty "retMsg"; it lives for the call only.
  virtual void OnFinish(VirtualRoom* room, int kind, int code, const std::string& message) = 0;
};

class DefaultRoomEvent : public IRoomEvent {
 public:
  void OnFinish(VirtualRoom*, int, int, const std::string&) override {}
};

class VirtualRoom : public EventHandlerList<IRoomEvent>, public DefaultRequestRunnerCallback {
 public:
  static VirtualRoom& Instance();

  // `user` (borrowed, outlives this) supplies the token of each report.
  VirtualRoom(ServiceSetup setup, UserManager& user);
  ~VirtualRoom() override;

  void SetLessonId(const std::string& lessonId) { lessonId_ = lessonId; }

  // Queue a report (first = true puts it ahead of everything waiting). Return what the
  // runner returned.
  bool Entrance(bool first = false);
  bool Start(bool first = false);
  bool End(bool first = false);
  bool Sync(bool first = false);

  std::string GetPushUrl() const { return pushUrl_; }
  std::string GetChatUrl() const { return chatUrl_; }
  std::string GetMessage() const { return message_; }
  std::string GetLessonTitle() const { return lesson_.lessonTitle; }
  long long GetLessonStartTime() const { return lesson_.startTime; }
  int GetOnlineCount() const { return onlineCount_; }
  std::vector<std::string> GetPictures() const { return pictures_; }
  LessonInfo GetLesson() const { return lesson_; }

  RequestRunner& runner() { return runner_; }

 protected:
  void OnRequestFinish(int status, const std::string& reply, const std::any& context) override;

 private:
  bool Send(int kind, bool first);
  void Finish(int kind, int code);
  void ReadPayload(int kind, const ReplyObject& root);

  ServiceSetup setup_;
  UserManager& user_;
  std::string pushUrl_;
  std::string lessonId_;
  std::string message_;
  std::string chatUrl_;
  int onlineCount_ = 0;
  LessonInfo lesson_;
  std::vector<std::string> pictures_;
  std::map<int, int> retries_;  // consecutive network failures per kind
  RequestRunner runner_;
};
