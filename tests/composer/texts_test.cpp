// Tests of the composer's toolkit-free parts: status texts, log limit,
// message files.
#include "composer/unComlog.h"
#include "composer/unMsgFile.h"
#include "composer/unSMSStatus.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

std::string lines(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i)
    s += "line " + std::to_string(i) + "\n";
  return s;
}

// The cases pin the 160-character boundaries. An empty text still counts as one SMS. Exactly 160
// and 320 show a full allowance of 160 left rather than 0, while 161 and 321 start a new SMS with
// 159 left.
TEST(StatusTexts, PanelsAtTheSmsBoundaries) {
  struct Case {
    std::size_t n;
    std::string chars, sms, left;
  };
  const Case cases[] = {
      {0, "Character: 0", "SMS: 1", "Characters left: 160"},
      {1, "Character: 1", "SMS: 1", "Characters left: 159"},
      {159, "Character: 159", "SMS: 1", "Characters left: 1"},
      {160, "Character: 160", "SMS: 1", "Characters left: 160"},
      {161, "Character: 161", "SMS: 2", "Characters left: 159"},
      {320, "Character: 320", "SMS: 2", "Characters left: 160"},
      {321, "Character: 321", "SMS: 3", "Characters left: 159"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // An empty credit string is passed because only the first three panels are checked here.
    const auto texts = statusPanelTexts(c.n, "");
    EXPECT_EQ(texts[0], c.chars);
    EXPECT_EQ(texts[1], c.sms);
    EXPECT_EQ(texts[2], c.left);
  }
}

TEST(StatusTexts, CreditPanel) {
  // An empty credit string reads as "unknown" after a doubled space. Any change to that spacing
  // breaks this expectation.
  EXPECT_EQ(statusPanelTexts(0, "")[3], "Credits :  unknown");
  EXPECT_EQ(statusPanelTexts(0, "25")[3], "Credits : 25");
  EXPECT_EQ(statusPanelTexts(0, "unlimited")[3], "Credits : unlimited");
}

// Each UTF-8 sequence counts as one character, and CR, LF and CRLF count as none. So
// "a\r\nb\nc\rd" leaves a, b, c and d, giving 4, and "\r\n\r\n" gives 0.
TEST(StatusTexts, CountsCodePointsWithoutLineBreaks) {
  struct Case {
    std::string text;
    std::size_t n;
  };
  const Case cases[] = {
      {"", 0},
      {"abc", 3},
      {"a\r\nb\nc\rd", 4},
      {"\r\n\r\n", 0},
      {"a\tb", 3},                          // tabs count
      {"\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91", 9}, // Hungarian accents: 2 bytes each
      {"\xE2\x82\xAC 5", 3},                // euro sign: 3 bytes
      {"\xF0\x9F\x98\x80!", 2},             // emoji: 4 bytes, one character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(countStatusCharacters(c.text), c.n);
  }
}

TEST(Comlog, KeepsTheLastFiftyLines) {
  EXPECT_EQ(keepLastLines(lines(1, 60), comlogMaxLines), lines(11, 60));
  EXPECT_EQ(keepLastLines(lines(1, 50), comlogMaxLines), lines(1, 50));
  // Without a final line break the last line still counts as one.
  std::string noFinal = lines(1, 51);
  noFinal.pop_back();
  std::string expected = lines(2, 51);
  expected.pop_back();
  EXPECT_EQ(keepLastLines(noFinal, comlogMaxLines), expected);
  EXPECT_EQ(keepLastLines("", comlogMaxLines), "");
  // Three empty lines with a limit of 2 keep the last two breaks, so empty lines count like any
  // other.
  EXPECT_EQ(keepLastLines("\n\n\n", 2), "\n\n");
}

TEST(MsgFile, EncodesThreeLines) {
  // Each field ends in CRLF. Inside a field a backslash is doubled and a CRLF becomes the four
  // characters "\r\n". This keeps the file at exactly three lines whatever the text holds.
  const std::string bytes = encodeMsgFile({"+3612345", "Ann [1];", "Hi\\there\r\nyou"});
  EXPECT_EQ(bytes, "+3612345\r\nAnn [1];\r\nHi\\\\there\\r\\nyou\r\n");
}

TEST(MsgFile, EveryLineBreakIsWrittenAsBackslashRBackslashN) {
  // All three break forms are written as one escaped pair. "\n\r\n" is read as LF then CRLF, two
  // breaks. "\r\r\n" is read as CR then CRLF, also two.
  const std::pair<const char*, const char*> cases[] = {
      {"a\r\nb", "a\\r\\nb"},
      {"a\nb", "a\\r\\nb"},
      {"a\rb", "a\\r\\nb"},
      {"a\n\r\nb\r\r\n", "a\\r\\n\\r\\nb\\r\\n\\r\\n"},
  };
  for (const auto& [text, line] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(encodeMsgFile({"to", text, text}),
              std::string("to\r\n") + line + "\r\n" + line + "\r\n");
  }
}

TEST(MsgFile, RoundTripsLineBreaksAndBackslashes) {
  const TMsgFileContent cases[] = {
      {"+3612345", "", "Hi\\there\r\nsecond\r\nthird\\"},
      {"Ann [+36 1] ", "Bob [+36 2] ; ", "\\\\r is not a break"},
      {"", "", ""},
      {"x", "c\r\nc", "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91 \xF0\x9F\x98\x80"},
      {"\xEF\xBB\xBF+36 1", "\xEF\xBB\xBF", "\xEF\xBB\xBFtext"}, // U+FEFF is text too
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Decoding the encoded bytes must give back every field unchanged. This includes an escaped
    // backslash followed by "r", which must not turn into a break.
    const auto back = decodeMsgFile(encodeMsgFile(c));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->to, c.to);
    EXPECT_EQ(back->cc, c.cc);
    EXPECT_EQ(back->text, c.text);
  }
}

TEST(MsgFile, MalformedTextIsWrittenAsReplacementCharacters) {
  // Invalid bytes come back as U+FFFD, while the valid sequences before them are kept as they
  // were.
  const auto back = decodeMsgFile(encodeMsgFile({"\xC3\xA1 \xFF", "\xFF", "\xC3\xA9\xFF"}));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->to, "\xC3\xA1 \xEF\xBF\xBD");
  EXPECT_EQ(back->cc, "\xEF\xBF\xBD");
  EXPECT_EQ(back->text, "\xC3\xA9\xEF\xBF\xBD");
}

TEST(MsgFile, ToFieldCannotBreakTheLayout) {
  // A break in the To field is not escaped: it reads back as two spaces. The field stays on one
  // line, so the Cc and text fields are still found by position.
  const auto back = decodeMsgFile(encodeMsgFile({"a\r\nb", "cc", "text"}));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->to, "a  b");
  EXPECT_EQ(back->cc, "cc");
  EXPECT_EQ(back->text, "text");
}

TEST(MsgFile, ReadsAnyLineEndAndIgnoresExtraLines) {
  // Mixed line ends and a missing final break are all accepted. Anything after the third line is
  // ignored.
  for (const std::string bytes : {"a\nb\nc", "a\rb\rc\r", "a\r\nb\nc\rextra\r\nmore"}) {
    const auto content = decodeMsgFile(bytes);
    ASSERT_TRUE(content.has_value()) << bytes;
    EXPECT_EQ(content->to, "a");
    EXPECT_EQ(content->cc, "b");
    EXPECT_EQ(content->text, "c");
  }
}

TEST(MsgFile, FewerThanThreeLinesGiveNothing) {
  // Two terminated lines are not enough. A third line counts once it has text or its own
  // terminator, even if it is empty.
  EXPECT_FALSE(decodeMsgFile("").has_value());
  EXPECT_FALSE(decodeMsgFile("to\r\n").has_value());
  EXPECT_FALSE(decodeMsgFile("to\r\ncc\r\n").has_value());
  // A third line that is empty still counts.
  const auto empty = decodeMsgFile("to\r\ncc\r\n\r\n");
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->text, "");
}

TEST(MsgFile, UnknownEscapeIsDropped) {
  // The unknown escape "\t" vanishes with its backslash. So does a lone backslash at the end of
  // the line, leaving "ab".
  const auto content = decodeMsgFile("to\r\n\r\na\\tb\\\r\n");
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->text, "ab");
}

TEST(MsgFile, ReadsWindows1252Files) {
  // "Árvíz €5 – ok" in the Western Windows code page.
  const std::string bytes = "+36\r\n\r\n\xC1rv\xEDz \x80"
                            "5 \x96 ok\r\n";
  const auto content = decodeMsgFile(bytes);
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->text, "\xC3\x81rv\xC3\xADz \xE2\x82\xAC"
                           "5 \xE2\x80\x93 ok");
}

TEST(MsgFile, InAnEightBitCodePageAndUtf8FilesStillRead) {
  const TMsgFileContent content{"\xC3\x89va [1]", "B\xC3\xA9la", "\xE2\x82\xAC\n\xC5\x91"};
  // A character the code page lacks is written as '?', and the text's LF is written as an escaped
  // CRLF. Reading back therefore gives CRLF and '?', not the original text.
  const std::string bytes = encodeMsgFile(content, windows1252CodePage());
  EXPECT_EQ(bytes, "\xC9va [1]\r\nB\xE9la\r\n\x80\\r\\n?\r\n");
  const auto back = decodeMsgFile(bytes, windows1252CodePage());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->to, content.to);
  EXPECT_EQ(back->cc, content.cc);
  EXPECT_EQ(back->text, "\xE2\x82\xAC\r\n?");
  // U+FEFF is lacked there, so no byte-order mark is written for it.
  EXPECT_EQ(encodeMsgFile({"\xEF\xBB\xBFx", "", ""}, windows1252CodePage()), "?x\r\n\r\n\r\n");
  // A file in UTF-8, as the Linux build writes them, still reads as UTF-8.
  const auto utf8 = decodeMsgFile("to\r\nB\xC3\xA9la\r\n\xC5\x91\r\n", windows1252CodePage());
  ASSERT_TRUE(utf8.has_value());
  EXPECT_EQ(utf8->cc, "B\xC3\xA9la");
  EXPECT_EQ(utf8->text, "\xC5\x91");
}

TEST(MsgFile, SkipsAUtf8ByteOrderMark) {
  // The leading mark is skipped before the first field is taken, so To starts at "+36".
  const auto content = decodeMsgFile("\xEF\xBB\xBF+36\r\n\r\nhi\r\n");
  ASSERT_TRUE(content.has_value());
  EXPECT_EQ(content->to, "+36");
}

} // namespace
} // namespace quorvel
