// The gateway protocol without a network: request frame, payloads, the
// judging of credit answers, send fields, recipients, subject and sender.
#include "composer/unCreditQuery.h"
#include "composer/unGatewayFrame.h"
#include "composer/unGatewayRequest.h"
#include "composer/unSendAction.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// The setting gets "/kavri" appended with no slash handling: a setting that ends in "/" yields
// "//kavri", and an empty setting yields the path alone.
TEST(GatewayFrame, UrlIsTheSettingFollowedByKavri) {
  EXPECT_EQ(gatewayUrl("http://127.0.0.1:9333"), "http://127.0.0.1:9333/kavri");
  EXPECT_EQ(gatewayUrl("http://gw.example/"), "http://gw.example//kavri");
  EXPECT_EQ(gatewayUrl(""), "/kavri");
}

// The login and the password are form-encoded: a blank becomes "+" and "&", "=", "%" and even "-"
// become percent escapes. The action fields follow after "&" unchanged, and the body ends in CRLF.
// With Windows-1252, a two-byte UTF-8 character becomes a single escaped byte and a character the
// page lacks becomes "?" (%3F).
TEST(GatewayFrame, BodyPutsLoginAndPasswordFirstAndEndsInCrLf) {
  const TGatewaySettings s{"http://x", "ann smith", "p&ss=w%rd"};
  EXPECT_EQ(gatewayBody(s, "action=getCredits&t=5"),
            "login=ann+smith&password=p%26ss%3Dw%25rd&action=getCredits&t=5\r\n");
  EXPECT_EQ(gatewayBody({"", "", ""}, ""), "login=&password=&\r\n");
  // Bytes beyond ASCII are encoded one by one, in the system code page
  // (UTF-8 here).
  EXPECT_EQ(gatewayBody({"", "\xC3\xA9", "-"}, "a"), "login=%C3%A9&password=%2D&a\r\n");
  // In an 8-bit code page one byte stands for each character.
  EXPECT_EQ(gatewayBody({"", "\xC3\xA9", "j\xC5\x91"}, "a", windows1252CodePage()),
            "login=%E9&password=j%3F&a\r\n");
}

// The request log joins the stamp, the bracketed header with the URL, and the body with CRLF. The
// response log is its header, CRLF and the answer, with nothing after it.
TEST(GatewayFrame, LogParts) {
  EXPECT_EQ(requestLogText("2024-01-02 03:04:05", "http://h/kavri", "login=a&b\r\n"),
            "2024-01-02 03:04:05\r\n[REQUEST (http://h/kavri)]\r\nlogin=a&b\r\n");
  EXPECT_EQ(responseLogText("<Data>1</Data>"), "[RESPONSE]\r\n<Data>1</Data>");
}

TEST(GatewayFrame, ParseData) {
  struct Case {
    std::string answer, payload;
  };
  // The payload lies between the first "<Data>" and the next "</Data>". Entities are decoded in a
  // single pass and whitespace is kept; an answer with no closing element gives an empty payload,
  // and "</Database>" does not close the element.
  const Case cases[] = {
      {"<?xml version=\"1.0\"?><Response><Data>12</Data></Response>", "12"},
      {"<Data>a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;</Data>", "a <b> & \"c\" 'd'"},
      {"<Data>&amp;lt;</Data>", "&lt;"}, // one pass only
      {"<Data>\r\n 7 \t\r\n</Data>", "\r\n 7 \t\r\n"},
      {"<Data>12", ""},                  // no closing element
      {"no payload at all", ""},
      {"", ""},
      {"<Data></Data>", ""},
      {"<Data>1</Data><Data>2</Data>", "1"},
      {"<Data>x</Database></Data>", "x"},
      {"abcdefg</Data", "efg"},         // without "Data>" the first four bytes go
  };
  for (const Case& c : cases)
    EXPECT_EQ(parseData(c.answer), c.payload) << c.answer;
}

// The credit request sends its seconds value as "t". A non-empty error replaces the answer with
// "[ERROR] " followed by the error text, and the body is dropped.
TEST(CreditQuery, ActionFieldsAndAnswer) {
  EXPECT_EQ(creditActionFields(1700000000), "action=getCredits&t=1700000000");
  EXPECT_EQ(creditAnswer("<Data>5</Data>", ""), "<Data>5</Data>");
  EXPECT_EQ(creditAnswer("<Data>5</Data>", "ERROR_HTTP_HEADER_NOT_FOUND"),
            "[ERROR] ERROR_HTTP_HEADER_NOT_FOUND");
}

// Negative counts such as -1 and the lowest 32-bit value read as "unlimited", while 2147483648 is
// out of range and invalid. A leading "+" and surrounding whitespace are accepted; an inner blank
// or trailing letters are not. Lower-case "<html>" without Data is invalid, but "<HTML>" without
// Data is a wrong login; "<HTML>" around "ERROR" and a "[ERROR]" answer both mean no connection,
// and the message quotes the answer.
TEST(CreditQuery, Judging) {
  const std::string url = "http://gw:1";
  struct Case {
    std::string answer;
    TCreditVerdict verdict;
    std::string credits, text;
    MsgIcon icon;
  };
  const std::string wrongLogin =
      "The message server was contacted, but \r\nthe user name or the password is incorrect";
  const std::string invalid = "[ERROR] Invalid response from the server";
  const Case cases[] = {
      {"<Data>25</Data>", TCreditVerdict::success, "25", "Successful login. You have 25 credits!",
       MsgIcon::none},
      {"<Data>0</Data>", TCreditVerdict::success, "0", "Successful login. You have 0 credits!",
       MsgIcon::none},
      {"<Data>-1</Data>", TCreditVerdict::success, "unlimited",
       "Successful login. You have unlimited credits!", MsgIcon::none},
      {"<Data>-2147483648</Data>", TCreditVerdict::success, "unlimited",
       "Successful login. You have unlimited credits!", MsgIcon::none},
      {"<Data>\r\n  42 \t\r\n</Data>", TCreditVerdict::success, "42",
       "Successful login. You have 42 credits!", MsgIcon::none},
      {"<Data>+8</Data>", TCreditVerdict::success, "8", "Successful login. You have 8 credits!",
       MsgIcon::none},
      {"<Data>2147483648</Data>", TCreditVerdict::invalidResponse, "", invalid, MsgIcon::none},
      {"<Data>12abc</Data>", TCreditVerdict::invalidResponse, "", invalid, MsgIcon::none},
      {"<Data></Data>", TCreditVerdict::invalidResponse, "", invalid, MsgIcon::none},
      {"<Data>4 2</Data>", TCreditVerdict::invalidResponse, "", invalid, MsgIcon::none},
      {"no data element", TCreditVerdict::invalidResponse, "", invalid, MsgIcon::none},
      {"<html><body>login</body></html>", TCreditVerdict::invalidResponse, "", invalid,
       MsgIcon::none},
      {"<html><Data>3</Data></html>", TCreditVerdict::success, "3",
       "Successful login. You have 3 credits!", MsgIcon::none},
      {"<HTML><form>...</form></HTML>", TCreditVerdict::wrongLogin, "", wrongLogin,
       MsgIcon::warning},
      {"<HTML><Data>ERROR</Data></HTML>", TCreditVerdict::cannotConnect, "",
       "Cannot connect to Nemora at http://gw:1\r\n<HTML><Data>ERROR</Data></HTML>",
       MsgIcon::warning},
      {"[ERROR] ERROR_INTERNET_CANNOT_CONNECT", TCreditVerdict::cannotConnect, "",
       "Cannot connect to Nemora at http://gw:1\r\n[ERROR] ERROR_INTERNET_CANNOT_CONNECT",
       MsgIcon::warning},
      {"<Data>error</Data>", TCreditVerdict::invalidResponse, "", invalid, MsgIcon::none},
  };
  // Every answer shares the caption; each field is checked on its own so that a failure names the
  // answer.
  for (const Case& c : cases) {
    const TCreditOutcome out = judgeCreditAnswer(c.answer, url);
    EXPECT_EQ(out.verdict, c.verdict) << c.answer;
    EXPECT_EQ(out.credits, c.credits) << c.answer;
    EXPECT_EQ(out.text, c.text) << c.answer;
    EXPECT_EQ(out.caption, "Kavri") << c.answer;
    EXPECT_EQ(out.icon, c.icon) << c.answer;
  }
  // An empty answer has a verdict of its own and leaves both the text and the credits empty.
  const TCreditOutcome none = judgeCreditAnswer("", url);
  EXPECT_EQ(none.verdict, TCreditVerdict::empty);
  EXPECT_EQ(none.text, "");
  EXPECT_EQ(none.credits, "");
}

// A lone ";" counts as no recipient, but ";;" and ";123" do not; an empty text is missing whatever
// the recipients are.
TEST(SendAction, InputMissing) {
  EXPECT_TRUE(sendInputMissing(";", "hi"));
  EXPECT_TRUE(sendInputMissing("", "hi"));
  EXPECT_TRUE(sendInputMissing("123;", ""));
  EXPECT_FALSE(sendInputMissing(";123", "hi"));
  EXPECT_FALSE(sendInputMissing("123;", "hi"));
  EXPECT_FALSE(sendInputMissing(";;", "hi"));
}

// A trailing ";" adds no entry, while a leading or a doubled ";" adds an empty one; entries keep
// their blanks.
TEST(SendAction, RecipientList) {
  using L = std::vector<std::string>;
  EXPECT_EQ(recipientList("1;2"), (L{"1", "2"}));
  EXPECT_EQ(recipientList("1;"), (L{"1"}));
  EXPECT_EQ(recipientList(";1"), (L{"", "1"}));
  EXPECT_EQ(recipientList("1;;2"), (L{"1", "", "2"}));
  EXPECT_EQ(recipientList("A [1] ;B [2] ;"), (L{"A [1] ", "B [2] "}));
}

// "" counts as 0, so only a count of 0 passes with it. The match on "unlimited" is case-sensitive,
// so "Unlimited" does not cover even one message; 25 credits cover 25 messages but not 26.
TEST(SendAction, CreditsCover) {
  struct Case {
    std::size_t count;
    std::string credits;
    bool covered;
  };
  const Case cases[] = {{1, "", false},          {0, "", true},           {2, "2", true},
                        {3, "2", false},         {1, "0", false},         {100000, "unlimited", true},
                        {1, "Unlimited", false}, {25, "25", true},        {26, "25", false}};
  for (const Case& c : cases)
    EXPECT_EQ(creditsCover(c.count, c.credits), c.covered) << c.count << " " << c.credits;
}

TEST(SendAction, RecipientNumber) {
  struct Case {
    std::string entry;
    bool found;
    std::string number;
  };
  // "A [1] [2]" keeps "1] [2]" after its first "[", is trimmed, and loses every "]", giving "1
  // [2". "12]34" has no "[", so the whole entry loses its "]" and gives "1234".
  const Case cases[] = {
      {"+36301234567", true, "+36301234567"},
      {"  0630 123  ", true, "0630 123"},
      {"Anna Kovacs [+36301234567] ", true, "+36301234567"},
      {"Anna [] ", true, ""},          // the "]" is still there when tested
      {"Anna [", false, ""},
      {"   ", false, ""},
      {"", false, ""},
      {"A [1] [2]", true, "1 [2"},
      {"12]34", true, "1234"},
  };
  for (const Case& c : cases) {
    // Starting from "unset" shows that a found number really overwrites the output; for entries
    // not found, the output is not checked.
    std::string number = "unset";
    EXPECT_EQ(recipientNumber(c.entry, number), c.found) << c.entry;
    if (c.found) {
      EXPECT_EQ(number, c.number) << c.entry;
    }
  }
}

// Each recipient i gets recepient i and then messageData i, with the same trimmed text each time.
// Blanks become "+", while "+", "!" and "-" are escaped; the count of 3 comes last.
TEST(SendAction, FieldsInOrderWithIndicesAndCount) {
  const TSendAction a =
      buildSendAction({"Anna [+3630 1234567] ", " 555 ", "Bob [06-1]"}, "  Hi there! ");
  EXPECT_TRUE(a.allowed);
  EXPECT_EQ(a.messageCount, 3);
  EXPECT_EQ(a.fields,
            "action=sendMessages"
            "&recepient0=%2B3630+1234567&messageData0=Hi+there%21"
            "&recepient1=555&messageData1=Hi+there%21"
            "&recepient2=06%2D1&messageData2=Hi+there%21"
            "&messageCount=3");
}

// The name part of a bracketed entry never goes out, only the number does. A bare entry's bytes
// come from the page itself, and a character the page lacks becomes %3F. The UTF-8 page sends
// multi-byte escapes.
TEST(SendAction, NumbersAndTextGoOutInTheCodePage) {
  const std::string text = "Caf\xC3\xA9 \xE2\x82\xAC \xC5\x91";
  const TSendAction ansi = buildSendAction({"\xC3\x89va [1]"}, text, windows1252CodePage());
  EXPECT_EQ(ansi.fields, "action=sendMessages&recepient0=1&messageData0=Caf%E9+%80+%3F"
                         "&messageCount=1");
  const TSendAction bare = buildSendAction({"\xC2\xB1" "1"}, "x", windows1252CodePage());
  EXPECT_EQ(bare.fields, "action=sendMessages&recepient0=%B11&messageData0=x&messageCount=1");
  const TSendAction utf8 = buildSendAction({"1"}, text, utf8CodePage());
  EXPECT_EQ(utf8.fields, "action=sendMessages&recepient0=1"
                         "&messageData0=Caf%C3%A9+%E2%82%AC+%C5%91&messageCount=1");
}

// The text holds more than one character the page lacks, but only the first is named; text the
// page holds, or any text under the UTF-8 page, asks nothing.
TEST(SendAction, QuestionNamesTheFirstLostCharacter) {
  const std::string text = "Gr\xC3\xBC\xC3\x9F" "e \xC5\x91 \xC5\xB1";
  EXPECT_EQ(lostCharactersQuestion(text, windows1252CodePage()),
            "Some characters of the text cannot be sent and would arrive as \"?\", the first of "
            "them \"\xC5\x91\". Send the text anyway?");
  EXPECT_EQ(lostCharactersQuestion("Caf\xC3\xA9", windows1252CodePage()), std::nullopt);
  EXPECT_EQ(lostCharactersQuestion("\xC5\x91", utf8CodePage()), std::nullopt);
}

// Indices are written in plain decimal: the eleventh recipient is index 10, and no "01" appears
// anywhere.
TEST(SendAction, ElevenRecipientsCountWithoutLeadingZeros) {
  std::vector<std::string> list(11, "1");
  const TSendAction a = buildSendAction(list, "x");
  EXPECT_NE(a.fields.find("&recepient10=1&messageData10=x&messageCount=11"), std::string::npos);
  EXPECT_EQ(a.fields.find("recepient01"), std::string::npos);
}

// The second entry has nothing after its "[", so building stops there: no pair for the third entry
// and no messageCount field. The count is 3 entries less one, giving 2. An empty first entry stops
// the request before any pair is added.
TEST(SendAction, EntryWithoutNumberStopsTheRequest) {
  const TSendAction a = buildSendAction({"1", "Nobody [", "3"}, "x");
  EXPECT_FALSE(a.allowed);
  EXPECT_EQ(a.missingEntry, "Nobody [");
  EXPECT_EQ(a.messageCount, 2);
  EXPECT_EQ(a.fields.find("messageCount"), std::string::npos);
  EXPECT_EQ(a.fields.find("recepient2"), std::string::npos);

  const TSendAction first = buildSendAction({"", "123"}, "x");
  EXPECT_FALSE(first.allowed);
  EXPECT_EQ(first.missingEntry, "");
  EXPECT_EQ(first.fields, "action=sendMessages");
}

// "[]" passes the number check because its "]" is still there when tested, so the request is
// allowed and sends an empty number.
TEST(SendAction, EmptyBracketsSendAnEmptyNumber) {
  const TSendAction a = buildSendAction({"Anna [] "}, "x");
  EXPECT_TRUE(a.allowed);
  EXPECT_EQ(a.fields, "action=sendMessages&recepient0=&messageData0=x&messageCount=1");
}

// Only the exact login marker, with its quotes, or "[ERROR]" anywhere in the answer counts as
// refused. "ERROR" alone, a credit complaint inside Data, and an empty answer do not.
TEST(SendAction, RefusedAnswers) {
  EXPECT_TRUE(isRefusedSendAnswer("<HTML><input type=hidden name=\"action\" value=\"registerGUI\"></HTML>"));
  EXPECT_TRUE(isRefusedSendAnswer("[ERROR]\r\nERROR_INTERNET_CANNOT_CONNECT"));
  EXPECT_TRUE(isRefusedSendAnswer("<Status>[ERROR]</Status>"));
  EXPECT_FALSE(isRefusedSendAnswer("<input type=hidden name=action value=registerGUI>"));
  EXPECT_FALSE(isRefusedSendAnswer("ERROR"));
  EXPECT_FALSE(isRefusedSendAnswer("<Data>Insufficient credits</Data>"));
  EXPECT_FALSE(isRefusedSendAnswer(""));
}

// The 40-character limit counts code points: 40 two-byte characters stay whole, and "..." is added
// only past 40. Malformed bytes count one character each.
TEST(StoredCopy, SubjectCutsCharactersNotBytes) {
  const std::string forty(40, 'a');
  EXPECT_EQ(smsSubject(""), "[SMS] ");
  EXPECT_EQ(smsSubject(forty), "[SMS] " + forty);
  EXPECT_EQ(smsSubject(forty + "b"), "[SMS] " + forty + "...");
  // 40 two-byte characters (80 bytes) are not cut; 41 are cut after the 40th.
  std::string accents;
  for (int i = 0; i < 40; ++i)
    accents += "\xC3\xA9";
  EXPECT_EQ(smsSubject(accents), "[SMS] " + accents);
  EXPECT_EQ(smsSubject(accents + "\xC3\xA9"), "[SMS] " + accents + "...");
  // A four-byte character straddling the 40th place stays whole.
  const std::string emoji = "\xF0\x9F\x98\x80";
  // 39 ASCII characters plus one four-byte character make exactly 40, so the cut falls after the
  // whole four-byte sequence.
  EXPECT_EQ(smsSubject(std::string(39, 'a') + emoji + "z"),
            "[SMS] " + std::string(39, 'a') + emoji + "...");
  EXPECT_EQ(smsSubject(std::string(39, 'a') + emoji), "[SMS] " + std::string(39, 'a') + emoji);
  // Malformed bytes count one each.
  EXPECT_EQ(smsSubject(std::string(41, '\x80')), "[SMS] " + std::string(40, '\x80') + "...");
}

TEST(StoredCopy, SenderHost) {
  struct Case {
    std::string url, host;
  };
  // The scheme is dropped whatever its case, and the host keeps its own case. A URL without a
  // scheme works too, the user part is dropped, an IPv6 literal keeps its brackets, and "" gives
  // "".
  const Case cases[] = {
      {"http://127.0.0.1:9333", "127.0.0.1"},
      {"http://gw.example.com", "gw.example.com"},
      {"http://gw.example.com/sms/", "gw.example.com"},
      {"https://gw.example.com:8443/x", "gw.example.com"},
      {"HTTP://Gw.Example.com:80", "Gw.Example.com"},
      {"gw.example.com:9333", "gw.example.com"},
      {"http://user:pw@gw.example.com:9333", "gw.example.com"},
      {"http://[::1]:9333", "[::1]"},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(senderHost(c.url), c.host) << c.url;
  EXPECT_EQ(senderAddress("nobody", "http://127.0.0.1:9333"), "nobody@127.0.0.1");
}

// The status code is the three digits after the "HTTP/" version in the status line. No headers, no
// status line, or non-digit status text all give 0.
TEST(GatewayRequest, StatusOfResponseHeaders) {
  EXPECT_EQ(httpStatusOf({"HTTP/1.1 413 Payload Too Large", "Content-Length: 3"}), 413);
  EXPECT_EQ(httpStatusOf({"HTTP/1.0 200 OK"}), 200);
  EXPECT_EQ(httpStatusOf({"HTTP/2 204"}), 204);
  EXPECT_EQ(httpStatusOf({}), 0);
  EXPECT_EQ(httpStatusOf({"Content-Length: 3"}), 0);
  EXPECT_EQ(httpStatusOf({"HTTP/1.1 2x0 Odd"}), 0);
}

} // namespace
} // namespace quorvel
