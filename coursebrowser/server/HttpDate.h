// Times in replies: the IMF-fixdate of RFC 9110 5.6.7 ("Sun, 06 Nov 1994 08:49:37 GMT").
#pragma once

#include <cstdint>
#include <string>

namespace webserver {

std::string FormatHttpDate(std::int64_t secondsSinceEpoch);
// The current time as FormatHttpDate gives it, worked out once a second per thread.
const std::string& CurrentHttpDate();

}  // namespace webserver
