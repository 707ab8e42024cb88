/*
 * Serialises metadata, codec headers and frames into the byte layouts that RTMP messages carry.
 * Each public builder clears the caller's vector and then appends, so one buffer can be reused
 * from message to message. The small Put helpers write the big-endian integers and AMF0 values
 * that the builders are made of.
 */
#include "media/publish/flv_tags.h"

#include <bit>
#include <cstring>
#include <string_view>

namespace {

void PutU16(FlvBody& body, std::uint16_t value) {
  body.push_back(static_cast<std::uint8_t>(value >> 8));
  body.push_back(static_cast<std::uint8_t>(value));
}

void PutBytes(FlvBody& body, const std::uint8_t* bytes, std::size_t size) {
  body.insert(body.end(), bytes, bytes + size);
}

// Writes a 16-bit length and no type marker, the form AMF0 uses for property names; the text must
// stay within 65535 bytes.
void PutText(FlvBody& body, std::string_view text) {
  PutU16(body, static_cast<std::uint16_t>(text.size()));
  body.insert(body.end(), text.begin(), text.end());
}

void PutAmfString(FlvBody& body, std::string_view text) {
  body.push_back(0x02);
  PutText(body, text);
}

void PutAmfNumberProperty(FlvBody& body, std::string_view name, double value) {
  PutText(body, name);
  body.push_back(0x00);
  // AMF0 numbers are 64-bit IEEE doubles sent high byte first, so the bits are shifted out from
  // the top whatever the host's byte order.
  auto bits = std::bit_cast<std::uint64_t>(value);
  for (int shift = 56; shift >= 0; shift -= 8)
    body.push_back(static_cast<std::uint8_t>(bits >> shift));
}

}  // namespace

void BuildMetadata(std::uint32_t width, std::uint32_t height, FlvBody& body) {
  body.clear();
  PutAmfString(body, "@setDataFrame");
  PutAmfString(body, "onMetaData");
  body.push_back(0x03);
  PutAmfNumberProperty(body, "width", width);
  PutAmfNumberProperty(body, "height", height);
  PutAmfNumberProperty(body, "framerate", 10.0);
  PutText(body, "videocodecid");
  PutAmfString(body, "avc1");
  // An AMF0 object ends with an empty property name (length 0) followed by the end marker 9.
  const std::uint8_t objectEnd[] = {0x00, 0x00, 0x09};
  PutBytes(body, objectEnd, sizeof objectEnd);
}

bool BuildAvcSequenceHeader(const std::uint8_t* sps,
                            std::size_t spsSize,
                            const std::uint8_t* pps,
                            std::size_t ppsSize,
                            FlvBody& body) {
  body.clear();
  // The header copies sps[1] to sps[3], hence the minimum of four bytes; the upper limits keep
  // both sizes within their 16-bit length fields.
  if (!sps || !pps || spsSize < 4 || ppsSize == 0 || spsSize > 0xFFFF || ppsSize > 0xFFFF)
    return false;
  // The first five bytes are the FLV part: key frame with AVC, packet type 0 for a sequence
  // header, composition time 0. The record follows: version 1, three bytes from the SPS, 0xFF for
  // 4-byte NAL lengths, and 0xE1 for one SPS.
  const std::uint8_t head[] = {0x17,   0x00,   0x00,   0x00, 0x00, 0x01,
                               sps[1], sps[2], sps[3], 0xFF, 0xE1};
  PutBytes(body, head, sizeof head);
  PutU16(body, static_cast<std::uint16_t>(spsSize));
  PutBytes(body, sps, spsSize);
  body.push_back(0x01);
  PutU16(body, static_cast<std::uint16_t>(ppsSize));
  PutBytes(body, pps, ppsSize);
  return true;
}

std::uint8_t AacSampleRateIndex(std::uint32_t sampleRate) {
  switch (sampleRate) {
    case 48000:
      return 3;
    case 44100:
      return 4;
    case 32000:
      return 5;
    case 24000:
      return 6;
    case 22050:
      return 7;
    case 16000:
      return 8;
    case 12000:
      return 9;
    case 11025:
      return 10;
    case 8000:
      return 11;
    default:
      return 0;
  }
}

void BuildAacSequenceHeader(std::uint32_t sampleRate, std::uint32_t channels, FlvBody& body) {
  // For 44100 Hz stereo: 0x1000 | 0x0200 | 0x0010 = 0x1210, sent as 12 10.
  body.clear();
  // object type (5 bits) | frequency index (4 bits) | channels (4 bits) | 000
  std::uint16_t config = static_cast<std::uint16_t>(
      (2u << 11) | (AacSampleRateIndex(sampleRate) << 7) | ((channels & 0x0F) << 3));
  body.push_back(0xAF);
  body.push_back(0x00);
  PutU16(body, config);
}

void BuildVideoFrame(const std::uint8_t* units, std::size_t size, bool keyFrame, FlvBody& body) {
  body.clear();
  const std::uint8_t head[] = {static_cast<std::uint8_t>(keyFrame ? 0x17 : 0x27), 0x01, 0x00, 0x00,
                               0x00};
  PutBytes(body, head, sizeof head);
  // With null units the body is just the five header bytes.
  if (units)
    PutBytes(body, units, size);
}

void BuildAudioFrame(const std::uint8_t* frame, std::size_t size, FlvBody& body) {
  body.clear();
  body.push_back(0xAF);
  body.push_back(0x01);
  if (frame)
    PutBytes(body, frame, size);
}
