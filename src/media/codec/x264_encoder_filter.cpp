#include "media/codec/x264_encoder_filter.h"

#include "platform/debug_log.h"

X264EncoderFilter::X264EncoderFilter(MediaClock::TickSource ticks)
    : QueuedStage("x264"), ticks_(std::move(ticks)) {}

X264EncoderFilter::~X264EncoderFilter() {
  Stop();
}

void X264EncoderFilter::SetParams(int width, int height, int bitRate, int frameRate) {
  width_ = width;
  height_ = height;
  bitRate_ = bitRate;
  frameRate_ = frameRate;
}

void X264EncoderFilter::SetLogger(LogHook logger) {
  logger_ = std::move(logger);
}

void X264EncoderFilter::Start() {
  // The encoder and the worker's state are ready before the worker can take a picture.
  if (!encoder_) {
    encoder_ = std::make_unique<X264Encoder>();
    if (encoder_->Open(width_, height_, bitRate_, frameRate_) != 0)
      platform::DebugLog("media/codec", "X264EncoderFilter: libx264 refused the parameters");
  }
  if (!IsRunning()) {
    firstPicture_ = true;
    parameterSetsSent_ = false;
    lastLogTick_ = 0;
    previousTick_ = 0;
    previousTimestamp_ = 0;
    lastIdrEstimate_ = 0;
    framesDelivered_ = false;
    lastFrameTimestamp_ = 0;
  }
  QueuedStage::Start();
}

void X264EncoderFilter::OnStop() {
  encoder_.reset();
  converter_.Reset();
}

void X264EncoderFilter::ProcessBatch(std::vector<DataBufferRef>& batch) {
  std::size_t left = batch.size();
  for (auto& picture : batch) {
    if (state() == kStopped)
      return;
    Encode(picture, left--);
    picture.reset();
  }
}

bool X264EncoderFilter::DecideIdr(const DataBuffer& picture) {
  std::uint32_t now = ticks_();
  std::uint32_t estimate = 0;
  if (!firstPicture_)
    estimate = previousTimestamp_ + (now >= previousTick_ ? now - previousTick_ : 0);
  // Unsigned difference: an estimate that went backwards forces an IDR as well.
  bool force = estimate == 0 || estimate - lastIdrEstimate_ >= 3000;
  if (keyFrameRequested_.exchange(false))
    force = true;
  if (force)
    lastIdrEstimate_ = estimate;
  previousTick_ = now;
  previousTimestamp_ = picture.timestamp;
  return force;
}

std::uint32_t X264EncoderFilter::FrameTimestamp(std::uint32_t pictureTimestamp) {
  // Frame times rise strictly. Capture ticks that queued up while the machine was busy
  // come out within one millisecond, and with each desktop picture's copy stamped one
  // millisecond on, two frames would share a time, which players and muxers take for a
  // broken stream. Such a frame goes one millisecond past the last. A picture far behind
  // is a real step back of the media time and keeps its own (an IDR goes with it).
  constexpr std::uint32_t kCollisionMs = 1000;
  std::uint32_t timestamp = pictureTimestamp;
  if (framesDelivered_ && timestamp <= lastFrameTimestamp_ &&
      lastFrameTimestamp_ - timestamp < kCollisionMs)
    timestamp = lastFrameTimestamp_ + 1;
  framesDelivered_ = true;
  lastFrameTimestamp_ = timestamp;
  return timestamp;
}

void X264EncoderFilter::Encode(const DataBufferRef& picture, std::size_t left) {
  std::uint32_t now = ticks_();
  if (now - lastLogTick_ > 2000) {
    lastLogTick_ = now;
    if (logger_)
      logger_("x264-" + std::to_string(left));
  }
  bool forceIdr = DecideIdr(*picture);
  firstPicture_ = false;

  const int width = static_cast<int>(picture->width);
  const int height = static_cast<int>(picture->height);
  const int bytesPerPixel = static_cast<int>(picture->bitCount / 8);
  if (!encoder_ || width != width_ || height != height_ ||
      (bytesPerPixel != 3 && bytesPerPixel != 4) ||
      picture->length < static_cast<std::uint64_t>(width) * height * bytesPerPixel) {
    platform::DebugLog("media/codec", "X264EncoderFilter dropped a picture of %dx%d/%u", width,
                       height, picture->bitCount);
    return;
  }
  // The 32-bit picture is read in place: the converter skips the fourth byte, which
  // gives the same I420 bytes as copying it down to 24 bits first.
  const std::uint8_t* i420 = converter_.Convert(picture);
  if (!i420)
    return;
  // Room for the largest frame, left uninitialised: an encoded frame fills a small part
  // of it, and only the pages written become resident.
  const std::size_t capacity = static_cast<std::size_t>(width) * height * 3;
  if (frameCapacity_ != capacity) {
    frame_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    frameCapacity_ = capacity;
  }
  std::size_t written = 0;
  bool idr = false;
  int result = encoder_->Encode(i420, frame_.get(), frameCapacity_, &written, &idr, forceIdr);

  if (!parameterSetsSent_) {
    // Every run starts with the parameter sets, even when this picture failed; a
    // picture that never reached the encoder does not count.
    parameterSetsSent_ = true;
    for (auto [set, type] :
         {std::pair{encoder_->sps(), DataType_Sps}, std::pair{encoder_->pps(), DataType_Pps}}) {
      if (!set)
        continue;
      DataBufferRef copy = MakeRef<DataBuffer>(set->data(), set->length);
      copy->type = type;
      copy->timestamp = 0;
      Deliver(std::move(copy));
    }
  }
  platform::DebugLog("media/codec", "X264EncoderFilter::Run newBuff.length=%zu,listbuff length=%zu",
                     written, left);
  if (result != 0 || written == 0)
    return;
  DataBufferRef frame = MakeRef<DataBuffer>(frame_.get(), written);
  if (!frame->data())
    return;
  frame->length = static_cast<std::uint32_t>(written);
  frame->type = DataType_Video;
  frame->timestamp = FrameTimestamp(picture->timestamp);
  frame->keyFrame = idr ? 1 : 0;
  frame->width = picture->width;
  frame->height = picture->height;
  framesEncoded_.fetch_add(1);
  if (idr)
    keyFrames_.fetch_add(1);
  Deliver(std::move(frame));
}
