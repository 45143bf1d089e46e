// Tests of the code pages text leaves the system in.
#include "util/unCodePage.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

TEST(CodePage, Windows1252BytesAndItsDefaultCharacter) {
  struct Case {
    std::string utf8, bytes;
  };
  // Each row pairs UTF-8 input with the expected Windows-1252 bytes; the last row splits its
  // literal so \xFF does not take the b as a further hex digit.
  const Case cases[] = {
      {"Caf\xC3\xA9", "Caf\xE9"},                 // é
      {"\xE2\x82\xAC \xE2\x80\x93", "\x80 \x96"}, // € –
      {"\xC3\xBF\xC2\xA0", "\xFF\xA0"},           // ÿ, no-break space
      {"\xC5\x91?\xC5\xB1", "???"},               // ő and ű are lacked, ? is not
      {"\xF0\x9F\x98\x80", "?"},                  // beyond the BMP
      {"a\xFF" "b", "a?b"},                       // malformed UTF-8
  };
  const TCodePage& page = windows1252CodePage();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(page.fromUtf8(c.utf8), c.bytes);
  }
  // The reverse direction turns byte 0x80 into the euro sign's three UTF-8 bytes.
  EXPECT_EQ(page.toUtf8("Caf\xE9 \x80"), "Caf\xC3\xA9 \xE2\x82\xAC");
}

TEST(CodePage, FirstLackedCharacter) {
  struct Case {
    const TCodePage& page;
    std::string utf8;
    std::optional<std::string> first;
  };
  // ü, ß and € exist in Windows-1252, so ő is reported although ű is lacked too; a literal ?
  // counts as no lack, and the UTF-8 page lacks nothing.
  const Case cases[] = {
      {windows1252CodePage(), "Gr\xC3\xBC\xC3\x9F" "e \xC5\x91 \xE2\x82\xAC \xC5\xB1", "\xC5\x91"},
      {windows1252CodePage(), "Caf\xC3\xA9 ?", std::nullopt},
      {windows1252CodePage(), "", std::nullopt},
      {utf8CodePage(), "\xC5\x91 \xF0\x9F\x98\x80", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(c.page.firstLacked(c.utf8), c.first);
  }
  EXPECT_EQ(windows1252CodePage().roundTrip("\xC5\x91"), "?");
}

TEST(CodePage, OutsideWindowsTheSystemPageIsUtf8) {
  const std::string text = "\xC5\x91 \xC3\xA9";
  EXPECT_EQ(systemCodePage().fromUtf8(text), text);
  // A malformed byte becomes EF BF BD, the UTF-8 encoding of U+FFFD.
  EXPECT_EQ(utf8CodePage().fromUtf8("a\xFF"), "a\xEF\xBF\xBD");
  // Bytes that are not UTF-8 read as Windows-1252.
  EXPECT_EQ(utf8CodePage().toUtf8("\xE9"), "\xC3\xA9");
}

TEST(CodePage, FileTextInUtf8StaysWhateverThePage) {
  // Valid UTF-8 is kept even under Windows-1252, which would otherwise read C3 A9 as two
  // characters; only text that is not UTF-8 is decoded by the page.
  EXPECT_EQ(fileTextToUtf8("B\xC3\xA9la", windows1252CodePage()), "B\xC3\xA9la");
  EXPECT_EQ(fileTextToUtf8("B\xE9la", windows1252CodePage()), "B\xC3\xA9la");
  EXPECT_EQ(fileTextToUtf8("B\xE9la", utf8CodePage()), "B\xC3\xA9la");
}

} // namespace
} // namespace quorvel
