// The MD5 engine against RFC 1321's test suite, and the password bytes it hashes.
#include "service/md5_checksum.h"

#include <gtest/gtest.h>

#include "service/code_page.h"
#include "service/service_setup.h"

namespace {

// Checks the digest engine against published values, then the two steps around it: turning a
// password into code page bytes before hashing, and naming the local file of a picture. Md5Hex
// does the whole job in one call, while CMD5Checksum takes any number of Update calls and then
// Final. Expected values are written out, except in the piecewise test, which compares the engine
// with itself.
TEST(Md5ChecksumTest, MatchesTheTestSuiteOfRfc1321) {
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

TEST(Md5ChecksumTest, PiecewiseUpdatesAcrossBlockEdgesGiveTheSameDigest) {
  std::string text;
  for (int i = 0; i < 1000; ++i)
    text.push_back(static_cast<char>(i * 7));
  // MD5 works on 64-byte blocks. These sizes stop just before, on and after a block edge, and 65
  // fills one block and leaves a byte over in a single call.
  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u}) {
    CMD5Checksum engine;
    for (std::size_t at = 0; at < text.size(); at += piece)
      engine.Update(text.data() + at, std::min(piece, text.size() - at));
    auto digest = engine.Final();
    CMD5Checksum whole;
    whole.Update(text.data(), text.size());
    EXPECT_EQ(digest, whole.Final()) << "piece " << piece;
  }
  // Padding edge: 55, 56 and 64 bytes.
  EXPECT_EQ(Md5Hex(std::string(55, 'a')), "ef1772b6dff9a122358552954ad0df65");
  // The padding needs a marker byte and eight length bytes: 55 + 1 + 8 is exactly one block, while
  // 56 already needs a second.
  EXPECT_EQ(Md5Hex(std::string(56, 'a')), "3b0c8ac703f828b04c6c197006d17218");
  EXPECT_EQ(Md5Hex(std::string(64, 'a')), "014842d480b571495a4a0363793f7367");
}

TEST(CodePageTest, PasswordsBecomeGbkBytesAndUnknownCharactersBecomeQuestionMarks) {
  EXPECT_EQ(ConvertFromUtf8("中文", "GBK"), std::string("\xD6\xD0\xCE\xC4"));
  EXPECT_EQ(ConvertFromUtf8("123456", "GBK"), "123456");
  EXPECT_EQ(ConvertFromUtf8("", "GBK"), "");
  // The literal is split because "b" is a hex digit and would join the escape before it. The four
  // bytes of the emoji give one question mark, not four.
  EXPECT_EQ(ConvertFromUtf8("a\xF0\x9F\x98\x80"
                            "b",
                            "GBK"),
            "a?b");  // an emoji has no GBK form
  EXPECT_EQ(ConvertFromUtf8("a\xFF"
                            "b",
                            "GBK"),
            "a?b");  // not UTF-8 at all
  EXPECT_EQ(ConvertFromUtf8("é", "ISO-8859-1"), "\xE9");
  // An unknown code page gives no value at all, unlike an unknown character.
  EXPECT_FALSE(ConvertFromUtf8("x", "NO-SUCH-CODE-PAGE"));
  // The digest the service keeps for the demo account "13700137000".
  EXPECT_EQ(Md5Hex(*ConvertFromUtf8("教学2024", "GBK")), "7396ef781c3625e53166f5020020c918");
}

TEST(LocalPicturePathTest, TakesTheLastSegmentQueryIncludedAndNeverLeavesTheFolder) {
  EXPECT_EQ(LocalPicturePath("/d", "http://h/a/b.png"), "/d/b.png");
  EXPECT_EQ(LocalPicturePath("/d", "http://h/a/b.png?v=2"), "/d/b.png?v=2");
  // An address ending in "/" has no last segment, so a fixed name is used; ".." gets the same one,
  // since it would otherwise point above the folder.
  EXPECT_EQ(LocalPicturePath("/d", "http://h/a/"), "/d/picture");
  EXPECT_EQ(LocalPicturePath("/d", "http://h/a/.."), "/d/picture");
  EXPECT_EQ(LocalPicturePath("/d", "name.png"), "/d/name.png");
}

}  // namespace
