// One usage event, its texts in the event file and in the message sent to the statistics
// endpoint.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

struct LogEvent {
  std::wstring eventid;
  std::wstring eventCode;
  std::wstring eventDesc;
  std::wstring beginTime;
  std::wstring courseName;
  std::wstring userName;
  std::wstring duration;  // never set; sent empty
  std::wstring errorCode;
  std::wstring errorMsg;
};

// A new identifier in the GUID layout "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX", upper case.
std::wstring NewEventId();

// "%4d-%02d-%02d %02d:%02d:%02d" of a local time, and of now.
std::wstring FormatLocalTime(const std::tm& time);
std::wstring GetLocalTimeString();

// Lines of the event file, without the line end. The offline form is written for events that
// were never tried, the write-back form for events whose sending failed; the reader takes the
// members by name, so both read back alike.
std::string OfflineLine(const LogEvent& event);
std::string WriteBackLine(const LogEvent& event);

// The event of a file line; nothing when the line is not JSON or its "event" object lacks one
// of the nine members.
std::optional<LogEvent> ParseEventLine(std::string_view line);

// The JSON message of one event: {user, event, detail{…, extend}}. `userFragment` and
// `detailFragment` are the ready fragments of the system information; the detail fragment ends
// with a comma and leaves its object open.
std::string BuildEventMessage(const LogEvent& event, const std::string& userFragment,
                              const std::string& detailFragment);
