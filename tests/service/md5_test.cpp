// The MD5 engine against RFC 1321's test suite, the password bytes it hashes, and the
// local names of downloaded pictures it makes unique.
#include "service/md5.h"

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "service/code_page.h"
#include "service/service_setup.h"

namespace {

TEST(Md5Test, MatchesTheTestSuiteOfRfc1321) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, digest] : cases) {
    SCOPED_TRACE(input);
    EXPECT_EQ(Md5Hex(input), digest);
  }
}

TEST(Md5Test, PiecewiseUpdatesAcrossBlockEdgesGiveTheSameDigest) {
  std::string text;
  for (int i = 0; i < 1000; ++i)
    text.push_back(static_cast<char>(i * 7));
  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u}) {
    Md5 engine;
    for (std::size_t at = 0; at < text.size(); at += piece)
      engine.Update(text.data() + at, std::min(piece, text.size() - at));
    auto digest = engine.Final();
    Md5 whole;
    whole.Update(text.data(), text.size());
    EXPECT_EQ(digest, whole.Final()) << "piece " << piece;
  }
  // Padding edge: 55, 56 and 64 bytes.
  EXPECT_EQ(Md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(CodePageTest, PasswordsBecomeGbkBytesAndUnknownCharactersBecomeQuestionMarks) {
  EXPECT_EQ(ConvertFromUtf8("中文", "GBK"), std::string("\xD6\xD0\xCE\xC4"));
  EXPECT_EQ(ConvertFromUtf8("123456", "GBK"), "123456");
  EXPECT_EQ(ConvertFromUtf8("", "GBK"), "");
  EXPECT_EQ(ConvertFromUtf8("a\xF0\x9F\x98\x80"
                            "b",
                            "GBK"),
            "a?b");  // an emoji has no GBK form
  EXPECT_EQ(ConvertFromUtf8("a\xFF"
                            "b",
                            "GBK"),
            "a?b");  // not UTF-8 at all
  EXPECT_EQ(ConvertFromUtf8("é", "ISO-8859-1"), "\xE9");
  EXPECT_FALSE(ConvertFromUtf8("x", "NO-SUCH-CODE-PAGE"));
  // The digest the service keeps for the demo account "13700137000".
  EXPECT_EQ(Md5Hex(*ConvertFromUtf8("教学2024", "GBK")), "7396ef781c3625e53166f5020020c918");
}

TEST(LocalPicturePathTest, OneFilePerAddressNamedApartFromPagesAndInsideTheFolder) {
  EXPECT_EQ(LocalPicturePath("/d", "http://h/a/b.png"), "/d/picture-6efbb3450cfd8d80-b.png");
  EXPECT_EQ(LocalPicturePath("/d", "http://h/a/"), "/d/picture-16eea94f1309d075");
  // One address, one file (a later run finds it again); every other address its own,
  // also when the last segment is the same or only the query differs.
  const std::vector<std::string> addresses = {
      "http://h/a/cover.png",
      "http://h/b/cover.png",
      "http://h/a/cover.png?v=2",
      "https://h/a/cover.png",
      "http://h/a/..",
      "http://h/a/.",
      "http://h/x/page-1-1.png",
      "http://h/%2e%2e/课件 1.png",
      "12",
      "http://h/" + std::string(300, 'x') + ".png",
  };
  std::set<std::string> names;
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address);
    const std::string path = LocalPicturePath("/d", address);
    EXPECT_EQ(path, LocalPicturePath("/d", address));
    ASSERT_EQ(path.rfind("/d/", 0), 0u);
    const std::string name = path.substr(3);
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.rfind("picture-", 0), 0u);  // never a page's "page-…" nor "….ppt" name
    EXPECT_LE(name.size(), 8u + 16u + 1u + kMaxPictureSegmentChars);
    for (char c : name)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')
          << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), addresses.size());
  EXPECT_EQ(LocalPicturePath("/d", "http://h/a/cover.png?v=2").substr(3 + 8 + 16), "-cover.png");
  EXPECT_EQ(LocalPicturePath("/d", "http://h/%2e%2e/课件 1.png").substr(3 + 8 + 16),
            "-" + std::string(7, '_') + "1.png");
}

}  // namespace
