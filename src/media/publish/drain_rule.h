// DrainRule: tells a publishing connection whose data has stopped draining from one that
// drains slowly. It is fed, at most about once a second, what the sending side knows:
// the bytes written to the socket, the bytes the peer's system acknowledged, and the
// latest acknowledgement message of the RTMP server (the server counts what it has read
// and reports it after every window of bytes we asked for). Two watches, one verdict:
//
// - the path: data sent waits and the peer's system acknowledges nothing (a dead
//   path). Data the peer's full window holds back counts too while the server gives no
//   acknowledgements of its own; once it does, a closed window is the server's to
//   explain: a server that reads slowly keeps its acknowledgements coming, a frozen one
//   is caught by the server watch;
// - the server: more than one of its acknowledgement windows was written since its
//   last acknowledgement and none came (a server process that stopped reading: its
//   system still acknowledges into its receive buffer, which at a still desktop's rate
//   takes minutes to fill).
//
// Each is stalled once data has waited for the whole limit without its count moving;
// a path that moves at all within the limit is live, and nothing waiting is never a
// stall however long it lasts. Pure logic: the caller gives the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

// One watch: a running count of bytes written and one of bytes confirmed.
class DrainWatch {
 public:
  using Clock = std::chrono::steady_clock;
  explicit DrainWatch(std::chrono::milliseconds limit) : limit_(limit) {}

  // Bytes that may stay unconfirmed without counting as waiting (default 0).
  void SetAllowance(std::uint64_t bytes) { allowance_ = bytes; }

  // One reading; true while data has waited the whole limit with no confirmation.
  bool Update(Clock::time_point now, std::uint64_t written, std::uint64_t confirmed);
  // How long data had waited without confirmation at the last reading (0 when it moved
  // or nothing waited).
  Clock::duration waited() const { return waited_; }

 private:
  std::chrono::milliseconds limit_;
  std::uint64_t allowance_ = 0;
  bool started_ = false;
  std::uint64_t lastConfirmed_ = 0;
  Clock::time_point since_{};  // the last reading with progress or nothing waiting
  Clock::duration waited_{};
};

struct DrainReading {
  std::uint64_t written = 0;       // bytes handed to the socket so far
  std::uint64_t acknowledged = 0;  // of them, acknowledged by the peer's system
  std::uint64_t unsent = 0;        // of them, not sent yet: the peer's window is full
  // The acknowledgement messages read from the server since the last reading, in order.
  std::vector<std::uint32_t> serverAcks;
};

class DrainRule {
 public:
  using Clock = DrainWatch::Clock;
  enum class Verdict { kDraining, kPathStalled, kServerStalled };

  explicit DrainRule(std::chrono::milliseconds limit) : path_(limit), server_(limit) {}

  Verdict Update(Clock::time_point now, const DrainReading& reading);
  // How long, at the last reading, data had waited on the watch that waited longest: a
  // stall in the making, which the publisher shows long before it counts as one.
  Clock::duration Waited() const;

 private:
  void TakeServerAck(std::uint32_t ack, std::uint64_t written);

  DrainWatch path_;
  DrainWatch server_;
  // The server's acknowledgements: the count of the last one, whether one came, the
  // smallest step between two (the server holds less than that unacknowledged: it is the
  // window it honours, ours or its own), and the bytes written when the last was read.
  std::uint32_t lastServerAck_ = 0;
  bool sawServerAck_ = false;
  std::uint64_t smallestStep_ = 0;
  std::uint64_t writtenAtServerAck_ = 0;
};
