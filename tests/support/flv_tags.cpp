#include "support/flv_tags.h"

namespace {

constexpr std::size_t kTagHeader = 11;
constexpr std::size_t kTagTrailer = 4;  // the size of the tag just ended

std::uint32_t BigEndian(const std::uint8_t* bytes, int count) {
  std::uint32_t value = 0;
  for (int i = 0; i < count; ++i)
    value = value << 8 | bytes[i];
  return value;
}

// The header of the tag at `bytes`: its type, body size and time.
FlvTag TagHeader(const std::uint8_t* bytes, std::size_t& bodySize) {
  FlvTag tag;
  tag.type = bytes[0] & 0x1F;
  bodySize = BigEndian(bytes + 1, 3);
  // The time's fourth byte comes after the other three.
  tag.timestamp = std::uint32_t(bytes[7]) << 24 | BigEndian(bytes + 4, 3);
  return tag;
}

// Where the first tag begins after the file header; 0 when `header` (9 bytes) is not one.
std::size_t FirstTag(const std::uint8_t* header) {
  if (header[0] != 'F' || header[1] != 'L' || header[2] != 'V')
    return 0;
  return BigEndian(header + 5, 4) + kTagTrailer;
}

}  // namespace

bool FlvTag::PictureTime(double& milliseconds) const {
  // The body: frame type and codec (7: H.264), packet type (1: a picture), then the
  // signed 24-bit composition offset.
  if (type != 9 || body.size() < 5 || (body[0] & 0x0F) != 7 || body[1] != 1)
    return false;
  std::int32_t offset = static_cast<std::int32_t>(BigEndian(body.data() + 2, 3));
  if (offset & 0x800000)
    offset -= 0x1000000;
  milliseconds = static_cast<double>(static_cast<std::int32_t>(timestamp)) + offset;
  return true;
}

std::vector<FlvTag> ParseFlvTags(const std::vector<std::uint8_t>& file) {
  std::vector<FlvTag> tags;
  if (file.size() < 13)
    return tags;
  std::size_t at = FirstTag(file.data());
  if (at == 0)
    return tags;
  while (at + kTagHeader <= file.size()) {
    std::size_t size = 0;
    FlvTag tag = TagHeader(&file[at], size);
    if (at + kTagHeader + size > file.size())
      break;
    tag.body.assign(file.begin() + static_cast<long>(at + kTagHeader),
                    file.begin() + static_cast<long>(at + kTagHeader + size));
    tags.push_back(std::move(tag));
    at += kTagHeader + size + kTagTrailer;
  }
  return tags;
}

std::vector<FlvTag> FlvFollower::ReadNew(bool& fromStart) {
  std::vector<FlvTag> tags;
  fromStart = next_ == 0;
  std::ifstream file(path_, std::ios::binary);
  if (!file)
    return tags;
  file.seekg(0, std::ios::end);
  const std::streamoff end = file.tellg();
  if (next_ == 0 || end < next_) {
    fromStart = true;
    std::uint8_t header[9];
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(header), sizeof header))
      return tags;
    next_ = static_cast<std::streamoff>(FirstTag(header));
    if (next_ == 0)
      return tags;
  }
  std::uint8_t bytes[kTagHeader];
  while (next_ + static_cast<std::streamoff>(kTagHeader) <= end) {
    file.seekg(next_);
    if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes))
      break;
    std::size_t size = 0;
    FlvTag tag = TagHeader(bytes, size);
    if (tag.type != 8 && tag.type != 9 && tag.type != 18) {
      next_ = 0;  // not where a tag begins: from the start at the next look
      break;
    }
    const std::streamoff tagEnd = next_ + static_cast<std::streamoff>(kTagHeader + size);
    if (tagEnd > end)
      break;  // still being written
    tag.body.resize(size);
    if (!file.read(reinterpret_cast<char*>(tag.body.data()), static_cast<std::streamsize>(size)))
      break;
    tags.push_back(std::move(tag));
    next_ = tagEnd + static_cast<std::streamoff>(kTagTrailer);
  }
  return tags;
}

std::vector<ResumedSession> ResumedSessions(const std::vector<FlvTag>& tags) {
  // A sequence header is an audio or video tag whose packet type (byte 1) is 0; the
  // server writes the AAC one and the AVC one together, when a session's first frame
  // comes.
  auto isSetUp = [](const FlvTag& tag) {
    return (tag.type == 8 || tag.type == 9) && tag.body.size() >= 2 && tag.body[1] == 0;
  };
  std::vector<ResumedSession> sessions;
  bool first = true;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (!isSetUp(tags[i]))
      continue;
    std::size_t start = i;
    while (i + 1 < tags.size() && isSetUp(tags[i + 1]))
      ++i;
    if (first) {
      first = false;
      continue;
    }
    ResumedSession session;
    session.at = start;
    for (std::size_t j = i + 1; j < tags.size() && !isSetUp(tags[j]); ++j) {
      if (tags[j].type != 9 || tags[j].body.size() < 2)
        continue;
      session.startsAtKey = (tags[j].body[0] >> 4) == 1;
      session.pictureAfterMs =
          static_cast<long long>(tags[j].timestamp) - static_cast<long long>(tags[start].timestamp);
      break;
    }
    sessions.push_back(session);
  }
  return sessions;
}
