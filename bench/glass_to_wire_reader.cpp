// The reader of bench/glass-to-wire: plays one live stream from an RTMP server, decodes
// each video message as soon as it has arrived and prints, on the system's monotonic
// clock, when the message's last byte was read and when its picture came out of the
// decoder, with the colour of the marker square at the picture's top-left corner:
//   tag <monotonic seconds> <stream milliseconds> <bytes>
//   picture <monotonic seconds> <stream milliseconds> red|blue|other
// Nothing sits between the socket and the decoder: no demuxer buffer, no frame-rate
// conversion, one decoding thread that hands out every picture at once (low delay).
// Ends with 1 when the stream cannot be played, 0 once the connection has ended (the
// server closed it, or nothing came for the time-out).
//
//   glass_to_wire_reader URL [--timeout SECONDS]
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <librtmp/log.h>
#include <librtmp/rtmp.h>
}

namespace {

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct RtmpCloser {
  void operator()(RTMP* rtmp) const {
    RTMP_Close(rtmp);
    RTMP_Free(rtmp);
  }
};
struct ContextFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
// Frees librtmp's message body however the loop below leaves an iteration.
struct MessageHolder {
  RTMPPacket packet{};
  ~MessageHolder() { RTMPPacket_Free(&packet); }
};

// The colour of the square (240 x 240 at the top-left of a 1920 x 1080 desktop) in a
// decoded picture: the mean of a block round its centre, in limited-range BT.601.
const char* SquareColour(const AVFrame& frame) {
  const int cx = frame.width * 120 / 1920;
  const int cy = frame.height * 120 / 1080;
  const int half = frame.width / 64 > 1 ? frame.width / 64 : 1;
  double y = 0, u = 0, v = 0;
  int count = 0;
  for (int row = cy - half; row <= cy + half; ++row) {
    for (int column = cx - half; column <= cx + half; ++column) {
      y += frame.data[0][row * frame.linesize[0] + column];
      u += frame.data[1][(row / 2) * frame.linesize[1] + column / 2];
      v += frame.data[2][(row / 2) * frame.linesize[2] + column / 2];
      ++count;
    }
  }
  y = y / count - 16;
  u = u / count - 128;
  v = v / count - 128;
  const double r = 1.164 * y + 1.596 * v;
  const double g = 1.164 * y - 0.392 * u - 0.813 * v;
  const double b = 1.164 * y + 2.017 * u;
  if (r > 150 && g < 100 && b < 100)
    return "red";
  if (b > 150 && r < 100 && g < 100)
    return "blue";
  return "other";
}

class Decoder {
 public:
  // From an AVC sequence header (the FLV video tag's AVCDecoderConfigurationRecord).
  bool Open(const std::uint8_t* config, std::size_t size) {
    const AVCodec* h264 = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!h264)
      return false;
    context_.reset(avcodec_alloc_context3(h264));
    if (!context_)
      return false;
    context_->extradata =
        static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context_->extradata)
      return false;
    std::memcpy(context_->extradata, config, size);
    context_->extradata_size = static_cast<int>(size);
    context_->thread_count = 1;
    context_->flags |= AV_CODEC_FLAG_LOW_DELAY;
    if (avcodec_open2(context_.get(), h264, nullptr) < 0) {
      context_.reset();
      return false;
    }
    packet_.reset(av_packet_alloc());
    frame_.reset(av_frame_alloc());
    return packet_ && frame_;
  }
  bool open() const { return context_ != nullptr; }

  // Decodes one access unit (length-prefixed NAL units) and prints each picture out.
  void Decode(const std::uint8_t* data, std::size_t size, std::uint32_t stamp) {
    if (av_new_packet(packet_.get(), static_cast<int>(size)) < 0)
      return;
    std::memcpy(packet_->data, data, size);
    const int sent = avcodec_send_packet(context_.get(), packet_.get());
    av_packet_unref(packet_.get());
    if (sent < 0)
      return;
    while (avcodec_receive_frame(context_.get(), frame_.get()) == 0) {
      std::printf("picture %.6f %u %s\n", Now(), stamp, SquareColour(*frame_));
      std::fflush(stdout);
      av_frame_unref(frame_.get());
    }
  }

 private:
  std::unique_ptr<AVCodecContext, ContextFreer> context_;
  std::unique_ptr<AVPacket, PacketFreer> packet_;
  std::unique_ptr<AVFrame, FrameFreer> frame_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s URL [--timeout SECONDS]\n", argv[0]);
    return 1;
  }
  int timeout = 30;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::string(argv[i]) == "--timeout")
      timeout = std::atoi(argv[i + 1]);
  }
  RTMP_LogSetLevel(RTMP_LOGCRIT);
  std::unique_ptr<RTMP, RtmpCloser> rtmp(RTMP_Alloc());
  if (!rtmp)
    return 1;
  RTMP_Init(rtmp.get());
  // librtmp keeps pointers into the address it was set up with.
  std::string url = std::string(argv[1]) + " live=1 buffer=0 timeout=" + std::to_string(timeout);
  std::vector<char> address(url.begin(), url.end());
  address.push_back('\0');
  if (!RTMP_SetupURL(rtmp.get(), address.data()) || !RTMP_Connect(rtmp.get(), nullptr) ||
      !RTMP_ConnectStream(rtmp.get(), 0)) {
    std::fprintf(stderr, "glass_to_wire_reader: cannot play %s\n", argv[1]);
    return 1;
  }
  Decoder decoder;
  for (;;) {
    MessageHolder message;
    RTMPPacket& packet = message.packet;
    if (!RTMP_ReadPacket(rtmp.get(), &packet))
      break;
    if (!RTMPPacket_IsReady(&packet))
      continue;
    if (packet.m_packetType != RTMP_PACKET_TYPE_VIDEO) {
      // Chunk size, pings, window size, status: librtmp answers them.
      if (packet.m_nBodySize > 0)
        RTMP_ClientPacket(rtmp.get(), &packet);
      if (!RTMP_IsConnected(rtmp.get()))
        break;
      continue;
    }
    const double arrived = Now();
    const auto* body = reinterpret_cast<const std::uint8_t*>(packet.m_body);
    const std::size_t size = packet.m_nBodySize;
    std::printf("tag %.6f %u %zu\n", arrived, packet.m_nTimeStamp, size);
    std::fflush(stdout);
    // FLV video data: frame type and codec (7: AVC), AVC packet type (0: sequence
    // header, 1: NAL units), 3 bytes composition time, then the payload.
    if (size < 5 || (body[0] & 0x0F) != 7)
      continue;
    if (body[1] == 0) {
      if (!decoder.Open(body + 5, size - 5)) {
        std::fprintf(stderr, "glass_to_wire_reader: unusable AVC sequence header\n");
        return 1;
      }
    } else if (body[1] == 1 && decoder.open()) {
      decoder.Decode(body + 5, size - 5, packet.m_nTimeStamp);
    }
  }
  return 0;
}
