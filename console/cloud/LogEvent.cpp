/*
 * Carries a LogEvent between memory, the event file and the outgoing message. Two tables of member
 * pointers drive the file lines: Members walks one to write a line, and ParseEventLine walks the
 * offline one to read it, looking values up by name so their order in the line does not matter.
 * BuildEventMessage sets the same kind of pairs between two ready fragments. Event values are
 * written through Pair, which keeps the escaping in one place.
 */
#include "LogEvent.h"

#include <cstdint>
#include <cstdio>
#include <random>

#include "JsonEscape.h"
#include "jsonread/JsonRead.h"
#include "platform/text.h"

namespace {

using Member = std::pair<const char*, std::wstring LogEvent::*>;

// The members of the two file forms, in the order each form writes them.
const Member kOfflineOrder[] = {
    {"eventid", &LogEvent::eventid},       {"eventCode", &LogEvent::eventCode},
    {"eventDesc", &LogEvent::eventDesc},   {"beginTime", &LogEvent::beginTime},
    {"courseName", &LogEvent::courseName}, {"userName", &LogEvent::userName},
    {"duration", &LogEvent::duration},     {"errorCode", &LogEvent::errorCode},
    {"errorMsg", &LogEvent::errorMsg},
};
// Must hold the same nine members as kOfflineOrder: ParseEventLine checks against that table and
// rejects a line that lacks one.
const Member kWriteBackOrder[] = {
    {"eventid", &LogEvent::eventid},       {"eventCode", &LogEvent::eventCode},
    {"eventDesc", &LogEvent::eventDesc},   {"beginTime", &LogEvent::beginTime},
    {"duration", &LogEvent::duration},     {"errorCode", &LogEvent::errorCode},
    {"errorMsg", &LogEvent::errorMsg},     {"userName", &LogEvent::userName},
    {"courseName", &LogEvent::courseName},
};

// "name":"value" with the value escaped.
std::string Pair(const char* name, const std::wstring& value) {
  return std::string("\"") + name + "\":\"" + JsonEscape(platform::ToUtf8(value)) + "\"";
}

// N is deduced from the array, so a table can grow without a separate count to keep in step.
template <std::size_t N>
std::string Members(const LogEvent& event, const Member (&order)[N]) {
  std::string out;
  for (const auto& [name, field] : order) {
    if (!out.empty()) out += ',';
    out += Pair(name, event.*field);
  }
  return out;
}

}  // namespace

// Two 64-bit draws fill the sixteen bytes, low byte first. Each thread has its own generator,
// seeded once, so concurrent calls share no state.
std::wstring NewEventId() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  std::uint8_t b[16];
  for (int i = 0; i < 16; i += 8) {
    const std::uint64_t r = generator();
    for (int j = 0; j < 8; ++j) b[i + j] = static_cast<std::uint8_t>(r >> (8 * j));
  }
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4, as the system's GUIDs
  // The top two bits become 10, the variant mark, so the fourth group starts with 8, 9, A or B.
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
  wchar_t text[40];
  std::swprintf(text, 40, L"%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                b[13], b[14], b[15]);
  return text;
}

std::wstring FormatLocalTime(const std::tm& time) {
  wchar_t text[64];
  // tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 gives "2024-01".
  std::swprintf(text, 64, L"%4d-%02d-%02d %02d:%02d:%02d", time.tm_year + 1900, time.tm_mon + 1,
                time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec);
  return text;
}

std::wstring GetLocalTimeString() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatLocalTime(local);
}

std::string OfflineLine(const LogEvent& event) {
  return "{\"event\":{" + Members(event, kOfflineOrder) + "}}";
}

std::string WriteBackLine(const LogEvent& event) {
  return "{\"event\":{" + Members(event, kWriteBackOrder) + "}}";
}

std::optional<LogEvent> ParseEventLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  Json::Value root;
  if (!ReadJson(line, &root)) return std::nullopt;
  // isObject is asked first because looking up a member by name in an array or a number is an
  // error in jsoncpp.
  if (!root.isObject() || !root["event"].isObject()) return std::nullopt;
  const Json::Value& members = root["event"];
  LogEvent event;
  for (const auto& [name, field] : kOfflineOrder) {
    const Json::Value& value = members[name];
    if (!value.isString()) return std::nullopt;
    event.*field = platform::FromUtf8(value.asString());
  }
  return event;
}

std::string BuildEventMessage(const LogEvent& event, const std::string& userFragment,
                              const std::string& detailFragment) {
  std::string message = "{";
  message += userFragment;
  message += ",\"event\":{";
  message += Pair("eventid", event.eventid) + ',' + Pair("eventCode", event.eventCode) + ',' +
             Pair("eventDesc", event.eventDesc) + ',' + Pair("beginTime", event.beginTime) + ',' +
             Pair("duration", event.duration) + ',' + Pair("errorCode", event.errorCode) + ',' +
             Pair("errorMsg", event.errorMsg);
  message += "},";
  message += detailFragment;
  message += "\"extend\":{" + Pair("userName", event.userName) + ',' +
             Pair("courseName", event.courseName) + "}";
  // The first brace closes the detail object that the fragment left open, the second the whole
  // message.
  message += "}}";
  return message;
}
