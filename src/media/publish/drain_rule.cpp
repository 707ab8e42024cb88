#include "media/publish/drain_rule.h"

#include <algorithm>

bool DrainWatch::Update(Clock::time_point now, std::uint64_t written, std::uint64_t confirmed) {
  bool waiting = written > confirmed && written - confirmed > allowance_;
  bool progress = !started_ || confirmed != lastConfirmed_;
  started_ = true;
  lastConfirmed_ = confirmed;
  if (progress || !waiting) {
    since_ = now;
    waited_ = {};
    return false;
  }
  waited_ = now - since_;
  return waited_ >= limit_;
}

DrainRule::Clock::duration DrainRule::Waited() const {
  return smallestStep_ > 0 ? std::max(path_.waited(), server_.waited()) : path_.waited();
}

void DrainRule::TakeServerAck(std::uint32_t ack, std::uint64_t written) {
  if (sawServerAck_ && ack == lastServerAck_)
    return;
  // A count below the last one is a server that started its 32-bit count again: still
  // progress, but no step to learn from.
  if (sawServerAck_ && ack > lastServerAck_) {
    std::uint64_t step = ack - lastServerAck_;
    smallestStep_ = smallestStep_ == 0 ? step : std::min(smallestStep_, step);
  }
  sawServerAck_ = true;
  lastServerAck_ = ack;
  writtenAtServerAck_ = written;
}

DrainRule::Verdict DrainRule::Update(Clock::time_point now, const DrainReading& reading) {
  for (std::uint32_t ack : reading.serverAcks)
    TakeServerAck(ack, reading.written);
  std::uint64_t pathWritten = reading.written;
  if (smallestStep_ > 0)
    pathWritten -= std::min(reading.unsent, reading.written - reading.acknowledged);
  bool pathStalled = path_.Update(now, pathWritten, reading.acknowledged);
  bool serverStalled = false;
  // Watched once two acknowledgements showed the window the server honours; a server
  // that never acknowledges is left to the path watch.
  if (smallestStep_ > 0) {
    server_.SetAllowance(smallestStep_);
    serverStalled = server_.Update(now, reading.written, writtenAtServerAck_);
  }
  if (pathStalled)
    return Verdict::kPathStalled;
  return serverStalled ? Verdict::kServerStalled : Verdict::kDraining;
}
