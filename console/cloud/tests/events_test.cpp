/*
 * Checks the pure text side of event reporting: no test here touches a network or a file.
 * MakeSystemInfo turns machine facts into a "user" and a "detail" fragment, BuildEventMessage
 * wraps an event in those two, and UrlEncode prepares the result for a query. OfflineLine and
 * WriteBackLine give the two line forms of the event file, and ParseEventLine must read both back.
 * Most expectations are whole strings, so a changed member order, spelling or escape fails a test
 * even where the JSON would mean the same.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <regex>
#include <set>

#include "JsonEscape.h"
#include "LogEvent.h"
#include "course/QZUtils.h"
#include "SystemInfo.h"

namespace {

// Control characters come out as a backslash, "u" and four upper-case hex digits, newline and tab
// included, so the short JSON escapes are not expected. Slash, angle brackets and DEL pass
// unchanged.
TEST(JsonEscape, EscapesOnlyWhatBreaksAString) {
  // The row with an embedded zero byte needs its explicit length of 7; built from the bare
  // literal, the string would end at "nul" and the zero would not be tested.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir\\", "C:\\\\dir\\\\"},
      {"a\nb\tc\r", "a\\u000Ab\\u0009c\\u000D"},
      {std::string("\x01\x1f", 2), "\\u0001\\u001F"},
      {std::string("nul\0end", 7), "nul\\u0000end"},
      {"中文课程", "中文课程"},
      {"/<>'&\x7f", "/<>'&\x7f"},
      {"bad\xff", "bad\xEF\xBF\xBD"},  // invalid UTF-8 becomes U+FFFD
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(JsonEscape(in), out) << in;
}

TEST(SystemInfo, DetailFragmentFollowsTheTemplateExactly) {
  SystemInfo info;
  info.height = 1080;
  info.width = 1920;
  info.os = "Debian GNU/Linux 12 (bookworm)";
  info.deviceMac = "00-1A-2B-3C-4D-5E";
  info.totalPhy = "15923 MB";
  info.Disk = "476GB";
  info.cupName = "Intel(R) Core(TM) i7";
  info.processType = "AMD X8664 Processor";
  // The fragment ends with a comma and leaves the brace of "detail" open, because the caller still
  // adds the "extend" member and closes it.
  EXPECT_EQ(FormatDetail(info, "1.0.0.1"),
            "\"detail\":{\"screen\":{\"height\":\"1080\",\"width\":\"1920\"},"
            "\"terminal\":{\"os\":\"Debian GNU/Linux 12 (bookworm)\",\"deviceMac\":\"00-1A-2B-3C-4D-5E\","
            "\"totalPhy\":\"15923 MB\",\"Disk\":\"476GB\",\"cupName\":\"Intel(R) Core(TM) i7\","
            "\"processType\":\"AMD X8664 Processor\"},"
            "\"app\":{\"code\":\"VOREK_PC\",\"name\":\"tavixvorek\",\"version\":\"1.0.0.1\"},");
  info.loginId = "teacher";
  info.ip = "203.0.113.7";
  // Unlike the detail fragment, this one is a complete member without a trailing comma. The uid
  // repeats deviceMac.
  EXPECT_EQ(FormatUser(info),
            "\"user\":{\"loginId\":\"teacher\",\"ip\":\"203.0.113.7\",\"uid\":\"00-1A-2B-3C-4D-5E\"}");
}

TEST(SystemInfo, HostileMachineTextsStayInsideTheirMembers) {
  MachineFacts facts;
  facts.osName = "Evil \"OS\" \\ 1\n";
  facts.cpuName = "处理器\"}";
  const SystemInfo info = MakeSystemInfo(facts, "127.0.0.1", 0, 0, "1.0.0.1");
  Json::Value root;
  // The joining text has to fit the fragments: a comma after user, none after detail, then three
  // closing braces for extend, detail and the root.
  std::istringstream in("{" + info.user + "," + info.detail + "\"extend\":{}}}");
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr));
  // Getting the original texts back after parsing shows that quotes, backslash and newline were
  // escaped once, and that the "}" in the CPU name closed nothing.
  EXPECT_EQ(root["detail"]["terminal"]["os"].asString(), facts.osName);
  EXPECT_EQ(root["detail"]["terminal"]["cupName"].asString(), facts.cpuName);
}

TEST(SystemInfo, FieldsFromMachineFacts) {
  MachineFacts facts;
  facts.loginName = std::string(100, 'u');
  facts.ethernetMacs = {"00-1A-2B-3C-4D-5E", "00-1A-2B-3C-4D-5F"};
  // 16 GiB and 123 bytes make 16384 MB: the rest below one MB is dropped, just as the disk's
  // 465.76 GiB becomes 465GB rather than 466GB.
  facts.totalMemoryBytes = (16ull << 30) + 123;
  facts.fixedDiskBytes = 500107862016ull;  // a "500 GB" disk: 465 GiB
  facts.machine = "x86_64";
  SystemInfo info = MakeSystemInfo(facts, "203.0.113.7", 1280, 720, "1.0.0.1");
  // Two addresses of 17 characters are joined without a separator, hence 34.
  EXPECT_EQ(info.deviceMac.size(), 34u);
  EXPECT_EQ(info.deviceMac, "00-1A-2B-3C-4D-5E00-1A-2B-3C-4D-5F");
  EXPECT_EQ(info.totalPhy, "16384 MB");
  EXPECT_EQ(info.Disk, "465GB");
  // The login name of 100 characters is cut to 80.
  EXPECT_EQ(info.loginId.size(), 80u);
  EXPECT_EQ(info.processType, "AMD X8664 Processor");
  EXPECT_NE(info.user.find("\"uid\":\"00-1A-2B-3C-4D-5E00-1A-2B-3C-4D-5F\""), std::string::npos);

  facts.ethernetMacs.clear();  // only wireless adapters
  info = MakeSystemInfo(facts, "203.0.113.7", 1280, 720, "1.0.0.1");
  EXPECT_EQ(info.deviceMac, "");
  EXPECT_NE(info.user.find("\"uid\":\"\""), std::string::npos);
}

// The texts are compared exactly, including the small "p" in the i386 one. An unknown or empty
// machine name gives 未知.
TEST(SystemInfo, ProcessTypeTexts) {
  const std::pair<const char*, const char*> cases[] = {
      {"i386", "Intel 386 processor"},     {"i486", "Intel 486 Processor"},
      {"i686", "Intel Pentium Processor"}, {"ia64", "Intel IA64 Processor"},
      {"x86_64", "AMD X8664 Processor"},   {"aarch64", "未知"},
      {"", "未知"},
  };
  for (const auto& [machine, text] : cases) EXPECT_EQ(ProcessTypeText(machine), text) << machine;
}

TEST(SystemInfo, PublicIpFromReply) {
  struct Case {
    // An address is taken only from a 200 reply holding an object with a string "ip"; the other
    // rows fall back to 127.0.0.1. In the row with escaped quotes the JSON is valid, but the
    // decoded value contains quotes and a comma, so the value itself must be checked too.
    long status;
    const char* body;
    const char* ip;
  } cases[] = {
      {200, "{\"ip\":\"203.0.113.7\"}", "203.0.113.7"},
      {200, "{\"ip\":\"2001:db8::1\",\"x\":1}", "2001:db8::1"},
      {404, "{\"ip\":\"203.0.113.7\"}", "127.0.0.1"},
      {0, "", "127.0.0.1"},
      {200, "not json", "127.0.0.1"},
      {200, "{\"ip\":7}", "127.0.0.1"},
      {200, "{\"ip\":\"1.2.3.4\\\",\\\"x\"}", "127.0.0.1"},
      {200, "[]", "127.0.0.1"},
  };
  for (const auto& c : cases) EXPECT_EQ(PublicIpFromReply(c.status, c.body), c.ip) << c.body;
  // A hostile reply nested past the parser's limit is refused, not a crash.
  EXPECT_EQ(PublicIpFromReply(200, std::string(5000, '[')), "127.0.0.1");
}

TEST(LogEvent, LocalTimeText) {
  std::tm time{};
  // std::tm counts years from 1900 and months from 0, so these values mean January 2016.
  time.tm_year = 2016 - 1900;
  time.tm_mon = 0;
  time.tm_mday = 5;
  time.tm_hour = 9;
  time.tm_min = 3;
  time.tm_sec = 7;
  EXPECT_EQ(FormatLocalTime(time), L"2016-01-05 09:03:07");
  // A year below 1000 is padded to four places with a blank, while the other fields are padded
  // with zeros.
  time.tm_year = 999 - 1900;
  EXPECT_EQ(FormatLocalTime(time), L" 999-01-05 09:03:07");
  const std::wstring now = GetLocalTimeString();
  EXPECT_TRUE(std::regex_match(now, std::wregex(LR"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

TEST(LogEvent, IdsAreUpperCaseGuidsAndDiffer) {
  std::set<std::wstring> ids;
  // The fixed 4 and the choice of 8, 9, A or B are the version and variant digits of a random
  // GUID.
  const std::wregex layout(LR"([0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12})");
  for (int i = 0; i < 100; ++i) {
    const std::wstring id = NewEventId();
    EXPECT_TRUE(std::regex_match(id, layout)) << std::string(id.begin(), id.end());
    ids.insert(id);
  }
  // The set drops duplicates, so a size of 100 means that no two ids were equal.
  EXPECT_EQ(ids.size(), 100u);
}

// An event for the format tests: the course name holds a quote, a backslash and a newline, and
// duration stays unset so that its empty member shows in the output.
LogEvent Sample() {
  LogEvent event;
  event.eventid = L"ID";
  event.eventCode = L"Rename";
  event.eventDesc = L"重命名";
  event.beginTime = L"2016-01-05 09:03:07";
  event.courseName = L"课 \"A\"\\\n";
  event.userName = L"u";
  event.errorCode = L"7";
  event.errorMsg = L"m";
  return event;
}

// Both forms carry the same nine members. The offline form puts courseName and userName after
// beginTime; the write-back form puts userName and courseName last.
TEST(LogEvent, FileFormsKeepTheirMemberOrder) {
  EXPECT_EQ(OfflineLine(Sample()),
            "{\"event\":{\"eventid\":\"ID\",\"eventCode\":\"Rename\",\"eventDesc\":\"重命名\","
            "\"beginTime\":\"2016-01-05 09:03:07\",\"courseName\":\"课 \\\"A\\\"\\\\\\u000A\","
            "\"userName\":\"u\",\"duration\":\"\",\"errorCode\":\"7\",\"errorMsg\":\"m\"}}");
  EXPECT_EQ(WriteBackLine(Sample()),
            "{\"event\":{\"eventid\":\"ID\",\"eventCode\":\"Rename\",\"eventDesc\":\"重命名\","
            "\"beginTime\":\"2016-01-05 09:03:07\",\"duration\":\"\",\"errorCode\":\"7\","
            "\"errorMsg\":\"m\",\"userName\":\"u\",\"courseName\":\"课 \\\"A\\\"\\\\\\u000A\"}}");
}

TEST(LogEvent, BothFileFormsReadBack) {
  // The added "\r" stands for a line from a file with CRLF endings, which must still parse.
  for (const std::string& line : {OfflineLine(Sample()), WriteBackLine(Sample()) + "\r"}) {
    const auto event = ParseEventLine(line);
    ASSERT_TRUE(event) << line;
    EXPECT_EQ(event->eventid, L"ID");
    EXPECT_EQ(event->eventDesc, L"重命名");
    EXPECT_EQ(event->courseName, L"课 \"A\"\\\n");
    EXPECT_EQ(event->errorCode, L"7");
  }
}

TEST(LogEvent, LinesThatAreNotEventsAreRefused) {
  const std::string good = OfflineLine(Sample());
  const std::string missing = "{\"event\":{\"eventid\":\"ID\",\"eventCode\":\"x\"}}";
  // Replaces the quoted "7" by a bare 7, so errorCode becomes a number. It is refused rather than
  // converted.
  const std::string notString = std::string(good).replace(good.find("\"7\""), 3, "7");
  // The lines cover text cut off inside a string, valid JSON with members missing or of the wrong
  // type, and an empty line. JsonCpp reports nesting past its limit by throwing, so the last line
  // also checks that no exception escapes.
  for (const std::string& line :
       {std::string("{\"event\":{\"eventid\":\"half"), missing, notString, std::string("[]"),
        std::string("{\"event\":3}"), std::string(""),
        "{\"event\":" + std::string(5000, '[')}) {
    EXPECT_FALSE(ParseEventLine(line)) << line;
  }
}

TEST(LogEvent, MessageNestsUserEventAndDetail) {
  // The detail argument arrives with its brace open and a trailing comma. The message adds
  // "extend" there and moves userName and courseName into it, out of the event.
  const std::string message = BuildEventMessage(Sample(), "\"user\":{\"loginId\":\"l\"}",
                                                "\"detail\":{\"screen\":{},");
  EXPECT_EQ(message,
            "{\"user\":{\"loginId\":\"l\"},\"event\":{\"eventid\":\"ID\",\"eventCode\":\"Rename\","
            "\"eventDesc\":\"重命名\",\"beginTime\":\"2016-01-05 09:03:07\",\"duration\":\"\","
            "\"errorCode\":\"7\",\"errorMsg\":\"m\"},\"detail\":{\"screen\":{},\"extend\":"
            "{\"userName\":\"u\",\"courseName\":\"课 \\\"A\\\"\\\\\\u000A\"}}}");
  Json::Value root;
  std::istringstream in(message);
  ASSERT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), in, &root, nullptr));
  EXPECT_EQ(root["detail"]["extend"]["courseName"].asString(), "课 \"A\"\\\n");
}

TEST(LogEvent, EncodedMessageEndsWithTheEncodedZero) {
  std::string message = "{\"a\":\"a b 观\"}";
  // The zero byte is part of the message, so encoding has to go by the string's size and not stop
  // at a terminator.
  message.push_back('\0');
  EXPECT_EQ(UrlEncode(message), "%7B%22a%22%3A%22a+b+%E8%A7%82%22%7D%00");
}

}  // namespace
