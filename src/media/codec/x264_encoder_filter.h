// X264EncoderFilter: the H.264 stage. It queues the composed pictures (any thread),
// converts and encodes them on its own worker thread and delivers, to its observers
// ("rtmp"), the SPS and PPS (types 3 and 4, stamped 0) before the first frame of each
// run, then every frame (type 1, the picture's timestamp, keyFrame for IDR). An IDR
// is forced at least every 3 s of estimated media time, and for the next picture once
// RequestKeyFrame was called (any thread: the publisher that reconnects wants one at
// once). Start/Stop/Pause on the controlling thread; the encoder lives from Start to
// Stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "media/codec/x264_encoder.h"
#include "media/stage/media_clock.h"
#include "media/stage/media_log.h"
#include "media/stage/queued_stage.h"
#include "media/stage/source_producer.h"
#include "media/video/i420_converter.h"

class X264EncoderFilter : public QueuedStage, public SourceProducer {
 public:
  // `ticks`: the millisecond tick count behind the IDR rule and the log throttle.
  explicit X264EncoderFilter(MediaClock::TickSource ticks = &SystemTickCount);
  ~X264EncoderFilter() override;

  // Stream size, kbit/s and frames per second (640, 360, 400, 20 in the room). Call
  // before Start.
  void SetParams(int width, int height, int bitRate, int frameRate);
  void SetLogger(LogHook logger);

  // Creates the encoder (when none exists) before the worker starts.
  void Start() override;

  // The next picture is encoded as an IDR. Any thread.
  void RequestKeyFrame() { keyFrameRequested_.store(true); }

  // Counters for the stream check (any thread).
  std::uint32_t FramesEncoded() const { return framesEncoded_.load(); }
  std::uint32_t KeyFrames() const { return keyFrames_.load(); }

 protected:
  void ProcessBatch(std::vector<DataBufferRef>& batch) override;
  void OnStop() override;

 private:
  void Encode(const DataBufferRef& picture, std::size_t left);
  bool DecideIdr(const DataBuffer& picture);
  std::uint32_t FrameTimestamp(std::uint32_t pictureTimestamp);

  MediaClock::TickSource ticks_;
  LogHook logger_;
  int width_ = 640;
  int height_ = 360;
  int bitRate_ = 400;
  int frameRate_ = 20;
  std::unique_ptr<X264Encoder> encoder_;
  I420Converter converter_;                // worker's colour conversion
  std::unique_ptr<std::uint8_t[]> frame_;  // worker's encoding scratch
  std::size_t frameCapacity_ = 0;
  // Worker state, reset whenever the worker starts.
  bool firstPicture_ = true;
  bool parameterSetsSent_ = false;
  std::uint32_t lastLogTick_ = 0;
  std::uint32_t previousTick_ = 0;
  std::uint32_t previousTimestamp_ = 0;
  std::uint32_t lastIdrEstimate_ = 0;
  bool framesDelivered_ = false;
  std::uint32_t lastFrameTimestamp_ = 0;
  std::atomic<bool> keyFrameRequested_{false};
  std::atomic<std::uint32_t> framesEncoded_{0};
  std::atomic<std::uint32_t> keyFrames_{0};
};
