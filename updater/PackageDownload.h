// The download of the update package: the address and file-name checks, the private folder
// that holds the file, and the transfer on a worker that reports to the download window by
// posted messages only.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "http/client.h"
#include "platform/bus/messages.h"
#include "platform/open_file.h"

// Posted to the download window: progress with wParam = percent 0..100, or kDownloadFailed
// with lParam the DownloadFailure.
inline constexpr platform::bus::MessageId WM_DOWNLOAD_PROGRESS = platform::bus::WM_USER + 1;
// Posted once the package is complete, right after the progress of 100.
inline constexpr platform::bus::MessageId WM_DOWNLOAD_FINISH = platform::bus::WM_USER + 2;
inline constexpr platform::bus::WParam kDownloadFailed = 102;

// Why a download failed, for the message the teacher sees.
enum class DownloadFailure {
  kOther,     // no answer, a status other than 200, a stall, too large, …
  kNoSpace,   // the package could not be written for lack of space
  kTls,       // the server's certificate did not pass (an unknown issuer, another host's name)
  kRefused,   // a redirect that may not be followed: out of https (or too many)
  kCutShort,  // fewer bytes came than the server announced, or none for a while after some came
  kTooSlow,   // slower than the floor of DownloadLimits
};

struct DownloadLimits {
  std::chrono::milliseconds stall{std::chrono::seconds(60)};  // no byte for this long: abort
  std::int64_t maxBytes = std::int64_t(2048) << 20;
  // Fewer bytes than this a second over a whole window: abort, as no real update comes so slowly.
  std::int64_t minBytesPerSecond = 1024;
  std::chrono::milliseconds rateWindow{std::chrono::seconds(60)};
};
// From the settings "updater.stall_seconds" (60) and "updater.max_package_mib" (2048).
DownloadLimits DownloadLimitsFromSettings();

// The file name of the package: the last segment of the address's path (no query, no
// fragment), percent-decoded. Nothing for "", ".", ".." and a name holding "/" or NUL.
std::optional<std::string> PackageFileName(std::string_view url);

// trunc(now / total × 100), at most 100; 0 while the total is unknown.
int DownloadPercent(std::int64_t now, std::int64_t total);

class PackageDownload {
 public:
  enum class Start { kStarted, kNoAddress, kRefused, kCannotWrite };

  PackageDownload(platform::bus::WindowId window, DownloadLimits limits);
  ~PackageDownload();  // quits a running transfer, then the folder goes
  PackageDownload(const PackageDownload&) = delete;
  PackageDownload& operator=(const PackageDownload&) = delete;

  // Checks the address (kNoAddress: empty, kRefused: not https; no request is made), creates the
  // file new in a private folder below $TMPDIR (kCannotWrite) and starts the transfer.
  Start StartDownload(const std::string& url);

  bool Busy() const { return busy_; }
  // Aborts a running transfer through its progress hook, which a stalled link calls about once
  // a second too, and joins the worker.
  void Quit();

  // The package file, complete once WM_DOWNLOAD_FINISH came.
  const std::string& FilePath() const { return path_; }
  // Removes the private folder with the file.
  void RemoveFolder();

 private:
  void DownloadThread(std::string url);
  // Whether the transfer may go on; posts the percentage when it changed.
  bool DownloadProgressCallback(const http::Progress& progress);
  bool DownloadWriteCallback(std::string_view piece);

  const platform::bus::WindowId window_;
  const DownloadLimits limits_;
  std::string folder_;
  std::string path_;
  platform::OpenFile file_;  // written by the worker only, while it runs
  std::thread worker_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> quit_{false};

  // The worker's own.
  std::int64_t received_ = 0;
  std::chrono::steady_clock::time_point lastByte_;
  std::chrono::steady_clock::time_point windowStart_;  // of the rate floor's window
  std::int64_t windowReceived_ = 0;                    // received_ at its start
  int posted_ = -1;
  std::string stopReason_;
  std::optional<DownloadFailure> stopFailure_;  // why a callback stopped the transfer, when we know
};
