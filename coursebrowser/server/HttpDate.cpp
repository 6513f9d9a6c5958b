/*
 * Turns Unix seconds into the HTTP date with chrono's calendar and its own English names, so the
 * process locale cannot change the text.
 */
#include "HttpDate.h"

#include <chrono>
#include <cstdio>

namespace webserver {

std::string FormatHttpDate(std::int64_t secondsSinceEpoch) {
  using namespace std::chrono;
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_seconds time{seconds{secondsSinceEpoch}};
  // floor rounds toward the past, so the time of day is never negative: -1 gives 31 Dec 1969,
  // 23:59:59.
  const sys_days day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss<seconds> clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT",
                kDays[weekday{day}.c_encoding()], static_cast<unsigned>(date.day()),
                kMonths[static_cast<unsigned>(date.month()) - 1], static_cast<int>(date.year()),
                static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                static_cast<int>(clock.seconds().count()));
  return text;
}

// The reference is to the calling thread's own string, so no lock is needed, but a later call on
// that thread may overwrite it: copy the text to keep it.
const std::string& CurrentHttpDate() {
  thread_local std::int64_t second = -1;
  thread_local std::string text;
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  if (now != second) {
    second = now;
    text = FormatHttpDate(now);
  }
  return text;
}

}  // namespace webserver
