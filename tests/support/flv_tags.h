// Reading an FLV recording (what nginx-rtmp writes) tag by tag: all at once, or, while
// the server still writes it, the tags written whole since the last look.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

struct FlvTag {
  std::uint8_t type = 0;  // 8 audio, 9 video, 18 data
  std::uint32_t timestamp = 0;
  std::vector<std::uint8_t> body;

  // For a video tag of an H.264 picture (not the decoder set-up): its presentation time
  // in milliseconds, the decode time plus the composition offset. False otherwise.
  bool PictureTime(double& milliseconds) const;
};

// How a publisher that reconnected began again in a recording the server appended to
// (it writes the decoder set-up again for every session): for each session after the
// first, in order.
struct ResumedSession {
  std::size_t at = 0;        // the index of the session's first tag
  bool startsAtKey = false;  // its first picture is a key frame
  // Media time from the session's first tag to its first picture; -1 without a picture.
  long long pictureAfterMs = -1;
};
std::vector<ResumedSession> ResumedSessions(const std::vector<FlvTag>& tags);

// The tags of an FLV file's bytes; empty when they are not one. A tag cut short at the
// end is left out.
std::vector<FlvTag> ParseFlvTags(const std::vector<std::uint8_t>& file);

// Follows a growing FLV file: each ReadNew() gives the tags written whole since the last
// one. A file that shrank or no longer holds a tag where one should begin (written anew)
// is read again from its start, and `fromStart` says so (what was read before is gone).
class FlvFollower {
 public:
  explicit FlvFollower(std::string path) : path_(std::move(path)) {}
  std::vector<FlvTag> ReadNew(bool& fromStart);
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::streamoff next_ = 0;  // where the next tag begins; 0 before the header is read
};
