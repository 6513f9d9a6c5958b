#include "StationDayCount.h"

#include <glog/logging.h>

#include <algorithm>
#include <optional>
#include <sstream>
#include <utility>

#include "platform/files.h"

namespace recordwindow {
namespace {

constexpr char kDayKey[] = "day=";
constexpr char kBytesKey[] = "bytes=";

struct Record {
  std::string day;
  std::uint64_t bytes = 0;
};

// The record "day=YYYY-MM-DD\nbytes=N\n"; none for any other text.
std::optional<Record> Parse(const std::string& text) {
  std::istringstream lines(text);
  std::string day, bytes, more;
  if (!std::getline(lines, day) || !std::getline(lines, bytes) || std::getline(lines, more)) return std::nullopt;
  if (day.rfind(kDayKey, 0) != 0 || bytes.rfind(kBytesKey, 0) != 0) return std::nullopt;
  Record record{day.substr(sizeof kDayKey - 1)};
  const std::string number = bytes.substr(sizeof kBytesKey - 1);
  if (record.day.size() != 10 || number.empty() || number.size() > 19 ||
      !std::all_of(number.begin(), number.end(), [](unsigned char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  record.bytes = std::stoull(number);
  return record;
}

}  // namespace

StationDayCount::StationDayCount(std::string file, std::uint64_t bound, std::string day)
    : file_(std::move(file)), bound_(bound), day_(std::move(day)) {
  const std::optional<std::string> text = file_.empty() ? std::nullopt : platform::ReadFile(file_);
  if (!text) return;  // none yet: nothing kept today
  const std::optional<Record> record = Parse(*text);
  if (!record) {
    // Only a hand or a damaged disk breaks it (it is replaced whole, and no station writes it):
    // counting it full would keep the teacher from her station's files all day for nothing.
    LOG(ERROR) << "the count of the station's files " << file_ << " is broken or not ours, kept as "
               << platform::CopyAsideBroken(file_) << "; today's count starts anew";
    Write();
    return;
  }
  if (record->day != day_) {
    LOG(INFO) << "the count of the station's files is of " << record->day << "; " << day_ << " starts anew";
    return;
  }
  total_ = record->bytes;
}

bool StationDayCount::Reserve(std::uint64_t bytes) {
  if (bytes > bound_ || total_ > bound_ - bytes) {
    if (!met_)  // the entries refused after it are named by the unpacking
      LOG(WARNING) << "the station's files of " << day_ << " reached " << total_ << " of " << bound_
                   << " bytes: " << bytes << " more refused";
    met_ = true;
    return false;
  }
  if (unwritable_) return false;  // said once
  if (bytes == 0) return true;
  total_ += bytes;
  if (Write()) return true;
  total_ -= bytes;
  unwritable_ = true;
  return false;
}

void StationDayCount::Settle(std::uint64_t reserved, std::uint64_t kept) {
  if (kept >= reserved) return;  // counted already
  total_ -= std::min(total_, reserved - kept);
  Write();  // when it fails the record counts more than was kept: still within the bound
}

bool StationDayCount::Write() const {
  const std::string text = kDayKey + day_ + "\n" + kBytesKey + std::to_string(total_) + "\n";
  if (file_.empty() || !platform::WriteFileAtomic(file_, text, 0600)) {
    LOG(ERROR) << "the count of the station's files \"" << file_ << "\" could not be written";
    return false;
  }
  return true;
}

std::string LocalDay(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

StationDayCount TodaysStationCount(const std::string& folder, std::uint64_t bound) {
  return StationDayCount(folder.empty() ? std::string() : folder + "station-files.day", bound,
                         LocalDay(std::time(nullptr)));
}

}  // namespace recordwindow
