// The head of one HTTP/1.x request, read strictly: lines end in CRLF, no folded or
// duplicated fields that matter, no body, a size and field-count limit. Anything else is
// refused with the status to answer, so a hostile head never reaches the file code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace webserver {

struct HeadLimits {
  std::size_t maxBytes = 8192;  // the whole head; more is 431
  int maxFields = 100;          // header lines; more is 431
};

struct RequestHead {
  std::string method;
  std::string target;  // as sent (origin form is checked later)
  int minorVersion = 1;
  std::optional<std::string> host;
  std::optional<std::string> range;    // absent when missing or given twice (ignored then)
  std::optional<std::string> ifRange;  // given twice: a value that never matches
  bool keepAlive = true;               // the client keeps the connection after the reply
};

enum class HeadStatus { kIncomplete, kComplete, kRefused };

struct HeadParse {
  HeadStatus status = HeadStatus::kIncomplete;
  std::size_t length = 0;  // kComplete: bytes the head took, blank lines before it included
  int httpStatus = 0;      // kRefused: 400, 431 or 505
};

// Reads the head at the start of `bytes` (more may follow: a pipelined request).
HeadParse ParseRequestHead(std::string_view bytes, const HeadLimits& limits, RequestHead& head);

}  // namespace webserver
