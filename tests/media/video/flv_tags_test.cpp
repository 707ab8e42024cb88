/*
 * Compares the tag bodies made for metadata, H.264 and AAC with bytes written out by hand. Bytes
 * and Append put the expected body together, and the builder under test fills another one. The
 * comparison covers the whole body, so a change in any length, marker or flag shows up.
 */
#include "media/publish/flv_tags.h"

#include <gtest/gtest.h>

#include <string>

namespace {

FlvBody Bytes(std::initializer_list<int> values) {
  FlvBody body;
  for (int value : values)
    body.push_back(static_cast<std::uint8_t>(value));
  return body;
}

void Append(FlvBody& body, const std::string& text) {
  body.insert(body.end(), text.begin(), text.end());
}

TEST(FlvTags, MetadataIsTheAmfObjectByteForByte) {
  // An AMF string is the marker 0x02, a 16-bit big-endian length and the text: 0x000D is the 13
  // characters of "@setDataFrame".
  FlvBody expected = Bytes({0x02, 0x00, 0x0D});
  Append(expected, "@setDataFrame");
  expected.insert(expected.end(), {0x02, 0x00, 0x0A});
  Append(expected, "onMetaData");
  expected.push_back(0x03);
  // Keys inside the object have a length but no marker; the 0x00 after a key marks a number,
  // stored as a big-endian double.
  expected.insert(expected.end(), {0x00, 0x05});
  Append(expected, "width");
  expected.insert(expected.end(), {0x00, 0x40, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // 640.0
  expected.insert(expected.end(), {0x00, 0x06});
  Append(expected, "height");
  expected.insert(expected.end(), {0x00, 0x40, 0x76, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00});  // 360.0
  expected.insert(expected.end(), {0x00, 0x09});
  // The frame rate and the codec name are not arguments of BuildMetadata: it writes the same ones
  // for any size.
  Append(expected, "framerate");
  expected.insert(expected.end(), {0x00, 0x40, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // 10.0
  expected.insert(expected.end(), {0x00, 0x0C});
  Append(expected, "videocodecid");
  expected.insert(expected.end(), {0x02, 0x00, 0x04});
  Append(expected, "avc1");
  expected.insert(expected.end(), {0x00, 0x00, 0x09});

  FlvBody body;
  BuildMetadata(640, 360, body);
  // 16 + 13 for the two strings, 1 for the object marker, 16 + 17 + 20 + 21 for the four
  // properties and 3 for the end mark.
  EXPECT_EQ(body.size(), 107u);
  EXPECT_EQ(body, expected);
}

TEST(FlvTags, AvcSequenceHeaderCarriesOneSpsAndOnePps) {
  const std::uint8_t sps[] = {0x67, 0x42, 0xC0, 0x1E, 0xAA, 0xBB};
  const std::uint8_t pps[] = {0x68, 0xCE, 0x3C, 0x80};
  FlvBody body;
  ASSERT_TRUE(BuildAvcSequenceHeader(sps, sizeof sps, pps, sizeof pps, body));
  // 0x42, 0xC0, 0x1E after the version byte 0x01 repeat bytes 1 to 3 of the SPS; each parameter
  // set follows its 16-bit length.
  FlvBody expected =
      Bytes({0x17, 0x00, 0x00, 0x00, 0x00, 0x01, 0x42, 0xC0, 0x1E, 0xFF, 0xE1, 0x00, 0x06,
             0x67, 0x42, 0xC0, 0x1E, 0xAA, 0xBB, 0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80});
  EXPECT_EQ(body, expected);
  EXPECT_EQ(body.size(), sizeof sps + sizeof pps + 16);
}

TEST(FlvTags, AvcSequenceHeaderRefusesAShortSps) {
  // Two bytes are too few: the header copies SPS bytes 1 to 3.
  const std::uint8_t sps[] = {0x67, 0x42};
  const std::uint8_t pps[] = {0x68};
  FlvBody body;
  EXPECT_FALSE(BuildAvcSequenceHeader(sps, sizeof sps, pps, sizeof pps, body));
  EXPECT_TRUE(body.empty());
}

struct AacCase {
  std::uint32_t rate, channels;
  FlvBody body;
};

TEST(FlvTags, AacSequenceHeaderByRateAndChannels) {
  // The last two bytes pack 5 bits of object type, 4 of rate index and 4 of channels: 44100 Hz
  // stereo is 00010 0100 0010 000, or 0x12 0x10. The unlisted rate 12345 gets index 0.
  const AacCase cases[] = {
      {32000, 2, Bytes({0xAF, 0x00, 0x12, 0x90})}, {44100, 2, Bytes({0xAF, 0x00, 0x12, 0x10})},
      {16000, 1, Bytes({0xAF, 0x00, 0x14, 0x08})}, {48000, 2, Bytes({0xAF, 0x00, 0x11, 0x90})},
      {8000, 1, Bytes({0xAF, 0x00, 0x15, 0x88})},  {12345, 2, Bytes({0xAF, 0x00, 0x10, 0x10})},
  };
  for (const AacCase& c : cases) {
    FlvBody body;
    BuildAacSequenceHeader(c.rate, c.channels, body);
    EXPECT_EQ(body, c.body) << c.rate << " Hz, " << c.channels << " channels";
  }
}

TEST(FlvTags, FrameBodies) {
  const std::uint8_t units[] = {0x00, 0x00, 0x00, 0x02, 0x41, 0x9A};
  FlvBody body;
  BuildVideoFrame(units, sizeof units, false, body);
  EXPECT_EQ(body, Bytes({0x27, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x41, 0x9A}));
  BuildVideoFrame(units, sizeof units, true, body);
  EXPECT_EQ(body[0], 0x17);
  const std::uint8_t aac[] = {0x21, 0x10, 0x05};
  // The body still holds the 11-byte video frame; the exact match with 5 bytes shows that the
  // builder replaces it instead of appending.
  BuildAudioFrame(aac, sizeof aac, body);
  EXPECT_EQ(body, Bytes({0xAF, 0x01, 0x21, 0x10, 0x05}));
}

}  // namespace
