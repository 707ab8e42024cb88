#include "service/enter_room_proxy.h"

#include "base/app_paths.h"
#include "base/room_command_line.h"
#include "platform/debug_log.h"
#include "platform/process/enter_room_notify.h"
#include "platform/process/room_process_wait.h"
#include "platform/process/spawned_process.h"
#include "platform/thread_name.h"
#include "service/user_manager.h"

namespace {

constexpr platform::WParam kStarted = 0;
constexpr platform::WParam kStartFailed = 1;

}  // namespace

EnterRoomProxy::EnterRoomProxy(UserManager& user, std::string program)
    : user_(user),
      program_(std::move(program)),
      canceller_(std::make_unique<platform::WaitCanceller>()),
      window_([this](std::uint32_t id, platform::WParam wparam, platform::LParam) {
        return OnMessage(id, wparam);
      }) {}

EnterRoomProxy::~EnterRoomProxy() {
  canceller_->Cancel();
  JoinWatcher();
}

void EnterRoomProxy::JoinWatcher() {
  if (watcher_.joinable())
    watcher_.join();
}

bool EnterRoomProxy::EnterRoom(const std::string& roomId, const std::string& courseKey) {
  if (busy_)
    return false;
  busy_ = true;
  // The watcher of the previous room process has posted its end; it is finishing.
  JoinWatcher();
  Launch launch{program_.empty() ? ExecutablePath() : program_,
                roomId,
                courseKey,
                user_.GetAccount(),
                user_.GetToken(),
                user_.GetMemberName()};
  startFailed_ = false;
  watcher_ =
      std::thread([this, launch = std::move(launch)]() mutable { Watch(std::move(launch)); });
  return true;
}

void EnterRoomProxy::Watch(Launch launch) {
  platform::SetCurrentThreadName("EnterRoomWatch");
  const platform::WindowHandle window = window_.handle();
  // The event exists before the room process starts, so its first signal is not lost.
  std::unique_ptr<platform::EnterRoomNotifyWatch> notify = platform::EnterRoomNotifyWatch::Create();
  std::unique_ptr<platform::SpawnedProcess> process;
  if (notify) {
    RoomLaunch room{launch.roomId, launch.courseKey, launch.username, launch.token,
                    launch.nickname};
    process = platform::SpawnedProcess::Start(launch.program, BuildRoomArguments(room),
                                              {std::string(kRoomTokenEnv) + "=" + launch.token});
  }
  if (!process) {
    platform::DebugLog("service", "room process could not be started: %s", launch.program.c_str());
    platform::PostMessage(window, kWmRoomEnded, kStartFailed);
    return;
  }
  for (;;) {
    platform::RoomProcessWake wake = platform::WaitForRoomProcess(*process, *notify, *canceller_);
    for (int i = 0; i < wake.signals; ++i)
      platform::PostMessage(window, kWmRoomEntered);
    if (wake.cancelled)
      return;  // the proxy goes away; the room process runs on by itself
    if (wake.ended)
      break;
  }
  platform::PostMessage(window, kWmRoomEnded, kStarted);
}

platform::LResult EnterRoomProxy::OnMessage(std::uint32_t id, platform::WParam wparam) {
  if (id == kWmRoomEntered) {
    Notify(&IEnterRoomProxyEventHandler::OnEnterRoomFinish, this);
  } else if (id == kWmRoomEnded) {
    // The proxy stays busy until the UI thread has heard of the end, so no new room
    // process can start before this end is reported; the watcher has finished by now.
    busy_ = false;
    JoinWatcher();
    startFailed_ = wparam == kStartFailed;
    Notify(&IEnterRoomProxyEventHandler::OnExitRoomFinish, this);
  }
  return 0;
}
