// EnterRoomProxy: starts the room process for one lesson (the program's own
// executable, with the lesson and the teacher's identity as arguments and the token in
// its environment) and watches it from a thread of its own: "OnEnterRoomFinish" each
// time the room process signals "EnterRoomNotify", "OnExitRoomFinish" when it has
// ended, and also when it could not be started at all (LastStartFailed() then tells
// the two apart), so the caller is never left waiting. One room process at a time.
//
// Threads: create, use and destroy on the UI thread (it needs that thread's
// MessageLoop); events fire there. Listeners are borrowed.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "base/event_handler_list.h"
#include "platform/message.h"
#include "platform/message_window.h"

class EnterRoomProxy;
class UserManager;

namespace platform {
class WaitCanceller;
}

class IEnterRoomProxyEventHandler {
 public:
  virtual ~IEnterRoomProxyEventHandler() = default;
  virtual void OnEnterRoomFinish(EnterRoomProxy* proxy) = 0;
  virtual void OnExitRoomFinish(EnterRoomProxy* proxy) = 0;
};

class DefaultEnterRoomProxyEventHandler : public IEnterRoomProxyEventHandler {
 public:
  void OnEnterRoomFinish(EnterRoomProxy*) override {}
  void OnExitRoomFinish(EnterRoomProxy*) override {}
};

class EnterRoomProxy : public EventHandlerList<IEnterRoomProxyEventHandler> {
 public:
  static constexpr std::uint32_t kWmRoomEntered = platform::kWmUser + 100;  // 1124
  static constexpr std::uint32_t kWmRoomEnded = platform::kWmUser + 101;    // 1125

  // `user` (borrowed) gives account, token and member name at EnterRoom. `program` is
  // the executable started as the room process; empty means this program itself.
  explicit EnterRoomProxy(UserManager& user, std::string program = {});
  // Stops watching (a running room process is left running) and joins the watcher.
  ~EnterRoomProxy() override;
  EnterRoomProxy(const EnterRoomProxy&) = delete;
  EnterRoomProxy& operator=(const EnterRoomProxy&) = delete;

  // Starts the room process for `roomId` (the lesson id) and `courseKey` (the lesson
  // key). False, starting nothing, while a room process is being started or runs.
  bool EnterRoom(const std::string& roomId, const std::string& courseKey);
  // True from EnterRoom until OnExitRoomFinish is fired (UI thread).
  bool IsBusy() const { return busy_; }
  // True when the last EnterRoom could not start the room process.
  bool LastStartFailed() const { return startFailed_; }

 protected:
 private:
  struct Launch {
    std::string program;
    std::string roomId;
    std::string courseKey;
    std::string username;
    std::string token;
    std::string nickname;
  };

  void Watch(Launch launch);
  platform::LResult OnMessage(std::uint32_t id, platform::WParam wparam);
  void JoinWatcher();

  UserManager& user_;
  std::string program_;
  bool busy_ = false;  // UI thread only
  bool startFailed_ = false;
  std::unique_ptr<platform::WaitCanceller> canceller_;
  std::thread watcher_;
  platform::MessageWindow window_;
};
