// What the console kept of the station's archives on one day of its own clock, against a bound
// for the day: a station that sends all an archive may hold at every recording would otherwise
// fill the disk. The count is a record in the per-user folder, raised and written down before an
// entry is written and lowered after it when less was kept, so a console killed while it
// unpacks has counted at least what it wrote.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace recordwindow {

class StationDayCount {
 public:
  // The count of `day` ("YYYY-MM-DD") kept at `file`, within `bound` bytes. A record of another
  // day starts the count anew (the console's clock moved on or was set back); a broken or
  // foreign one is kept aside and counts as nothing, as a new day does.
  StationDayCount(std::string file, std::uint64_t bound, std::string day);

  // Before an entry of at most `bytes` is written: true once the count holding them is written
  // down. False (the entry must not be written) when they pass the bound (`Met` is then true)
  // or the record could not be written.
  bool Reserve(std::uint64_t bytes);
  // After the entry: `kept` of the `reserved` bytes were kept; the rest are given back.
  void Settle(std::uint64_t reserved, std::uint64_t kept);

  std::uint64_t Total() const { return total_; }
  bool Met() const { return met_; }  // an entry was refused for the bound

 private:
  bool Write() const;

  std::string file_;
  std::uint64_t bound_;
  std::string day_;
  std::uint64_t total_ = 0;
  bool met_ = false;
  bool unwritable_ = false;  // a reservation could not be written down
};

// "YYYY-MM-DD" of `now` on the console's local clock.
std::string LocalDay(std::time_t now);

// Today's count of the per-user folder `folder` (ending with "/"; empty: no record can be kept,
// and nothing may be reserved).
StationDayCount TodaysStationCount(const std::string& folder, std::uint64_t bound);

}  // namespace recordwindow
