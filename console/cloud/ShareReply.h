// The share request's reply: the share id the service handed out, or why there is none.
#pragma once

#include <string>
#include <string_view>

struct ShareReply {
  std::string id;      // trimmed; empty when `error` is set
  std::wstring error;  // "Parse share response failed." or "Share ID is not found."
};

// A body that is no JSON object or has no string "shareid" cannot be read; an id that is not
// made of letters, digits, "-", "_", "." and "~" (or is dots alone) is none, since it goes
// into the share link as a path segment.
ShareReply ParseShareReply(std::string_view body);
