// DibSourceConnect: shows the pictures of a stage (raw camera pictures, the composed
// stream) in a bitmap control. Pictures arrive on the producer's thread and move to the
// user-interface thread as message 2289 to a message window of its own; there the
// picture goes to the DibAdapter, and the one it accepted is held until the next, so
// its pixels stay valid while the control paints them.
//
// Construct, SetTarget and destroy on the user-interface thread (it needs that
// thread's MessageLoop); OnNewSource on any thread. The target is borrowed.
#pragma once

#include <mutex>

#include "media/stage/source_observer.h"
#include "media/video/dib_adapter.h"
#include "platform/message_window.h"

class DibSourceConnect : public ISourceObserver {
 public:
  static constexpr std::uint32_t kWmNewPicture = platform::kWmUser + 1265;  // 2289

  DibSourceConnect();
  ~DibSourceConnect() override;

  void SetTarget(DibAdapter* target) { target_ = target; }
  void OnNewSource(const std::string& name, DataBufferRef buffer) override;

  // The picture the target shows now (user-interface thread).
  const DataBufferRef& shown() const { return shown_; }

 private:
  void ShowPending();

  platform::MessageWindow window_;
  DibAdapter* target_ = nullptr;
  DataBufferRef shown_;
  // The newest picture not yet handed to the user-interface thread. Pictures that
  // arrive while one waits replace it: the control shows only the newest anyway, and a
  // busy user-interface thread never piles up pictures.
  std::mutex lock_;
  DataBufferRef pending_;
};
