#include "media/publish/push_address.h"

#include <gtest/gtest.h>

namespace {

struct AddressCase {
  const char* url;
  bool accepted;
};

// Only what the connection can bound and speak: librtmp's HTTP tunnels never give up on
// a silent host, it cannot speak rtmfp, it reads an unknown scheme as rtmp, and its TLS
// fails against TLS 1.3 servers.
TEST(PushAddress, OnlyRtmpIsAccepted) {
  const AddressCase cases[] = {
      {"rtmp://127.0.0.1:1935/live/lesson-1004", true},
      {"rtmp://push.example.com/live/x?key=abc", true},
      {"RTMP://127.0.0.1/live/x", true},
      {"Rtmp://127.0.0.1/live/x", true},
      {"rtmps://127.0.0.1:443/live/x", false},
      {"RTMPS://127.0.0.1/live/x", false},
      // A later "://" is part of the path, as librtmp reads it.
      {"rtmp://127.0.0.1/live/x?next=rtmpt://elsewhere", true},
      {"rtmpt://127.0.0.1:1935/live/x", false},
      {"RTMPT://127.0.0.1/live/x", false},
      {"rtmpte://127.0.0.1/live/x", false},
      {"rtmpts://127.0.0.1/live/x", false},
      {"rtmpe://127.0.0.1/live/x", false},
      {"rtmfp://127.0.0.1/live/x", false},
      {"http://127.0.0.1/live/x", false},
      {"https://127.0.0.1/live/x", false},
      {"rtmpx://127.0.0.1/live/x", false},
      {"rtm://127.0.0.1/live/x", false},
      {"xrtmp://127.0.0.1/live/x", false},
      {"rtmpt?x=rtmp://127.0.0.1/live/x", false},
      {"rtmp:127.0.0.1/live/x", false},
      {"rtmp:/127.0.0.1/live/x", false},
      {"rtmp://", false},
      {"://127.0.0.1/live/x", false},
      {"", false},
      {"garbage", false},
      // Words after the address would be librtmp's options.
      {"rtmp://127.0.0.1/live/x live=1", false},
      {"rtmp://127.0.0.1/live/x\tsocks=127.0.0.1:9", false},
      {" rtmp://127.0.0.1/live/x", false},
      {"rtmp://127.0.0.1/live/x\n", false},
      {"rtmp://127.0.0.1/live/x\x7f", false},
  };
  for (const AddressCase& c : cases)
    EXPECT_EQ(IsAcceptedPushAddress(c.url), c.accepted) << c.url;
}

}  // namespace
