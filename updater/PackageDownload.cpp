/*
 * Fetches the package into a new folder on a worker thread and reports to the window by messages.
 * StartDownload checks the address, creates the file and starts DownloadThread, whose request
 * calls back for each piece of data and for progress. Either callback stops the transfer by
 * returning false, leaving the cause in stopReason_ and, for some causes, stopFailure_. The worker
 * then judges the result, closes the file and posts the outcome. Quit must come before
 * RemoveFolder while a transfer runs, because that closes the file the worker writes to.
 */
#include "PackageDownload.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstring>

#include "updatecheck/Leftovers.h"
#include "platform/bus/window.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/settings.h"
#include "platform/thread.h"

namespace {

using Clock = std::chrono::steady_clock;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An incomplete or non-hex escape is kept as it stands: "100%" and "%zz" do not change, while
    // "%2F" becomes "/".
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
        HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

DownloadLimits DownloadLimitsFromSettings() {
  const platform::Settings& settings = platform::Settings::Instance();
  DownloadLimits limits;
  limits.stall = std::chrono::seconds(std::max(1, settings.GetInt("updater.stall_seconds", 60)));
  // Widened to 64 bits before the shift, since the default of 2048 MiB is 2147483648 bytes, one
  // more than a 32-bit int holds. Settings below 1 count as 1.
  limits.maxBytes = std::int64_t(std::max(1, settings.GetInt("updater.max_package_mib", 2048))) << 20;
  return limits;
}

std::optional<std::string> PackageFileName(std::string_view url) {
  // The query goes first because it may contain slashes of its own, which would mislead the search
  // for the last one.
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t scheme = url.find("://");
  if (scheme != std::string_view::npos) {
    const std::size_t pathStart = url.find('/', scheme + 3);
    // An address with a host and no path gives an empty name here; otherwise the host would be
    // taken for the file name.
    url = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
  }
  const std::string name = PercentDecode(url.substr(url.rfind('/') + 1));
  // Checked after decoding, because "%2E%2E" or "a%2Fb" turn into a parent folder or a path only
  // then. The length 2 keeps the NUL in the searched set.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
    return std::nullopt;
  return name;
}

// An unknown total gives 0. The fraction is cut, so 199 of 200 bytes is 99 and 100 appears only
// when everything has come.
int DownloadPercent(std::int64_t now, std::int64_t total) {
  if (total <= 0) return 0;
  const double percent = static_cast<double>(now) / static_cast<double>(total) * 100.0;
  return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

PackageDownload::PackageDownload(platform::bus::WindowId window, DownloadLimits limits)
    : window_(window), limits_(limits) {}

PackageDownload::~PackageDownload() {
  Quit();
  RemoveFolder();
}

PackageDownload::Start PackageDownload::StartDownload(const std::string& url) {
  if (url.empty()) {
    LOG(WARNING) << "no address for the package";
    return Start::kNoAddress;
  }
  if (!http::IsHttpsAddress(url)) {
    LOG(WARNING) << "no https address for the package: \"" << url << "\"";
    return Start::kRefused;
  }
  const std::optional<std::string> name = PackageFileName(url);
  if (!name) {
    LOG(WARNING) << "the package address names no file: " << url;
    return Start::kCannotWrite;
  }
  folder_ = platform::MakeUniqueFolder(platform::SystemTempFolder(), DownloadFolderPrefix());
  if (folder_.empty()) return Start::kCannotWrite;
  path_ = folder_ + "/" + *name;
  platform::OpenOptions options;
  options.access = platform::FileAccess::Write;
  options.creation = platform::FileCreation::CreateNew;
  options.noFollow = true;
  options.mode = 0600;
  if (!file_.Open(path_, options)) {
    LOG(ERROR) << "cannot create " << path_;
    RemoveFolder();
    return Start::kCannotWrite;
  }
  // Set before the thread starts: the worker clears it at its end, and a later assignment here
  // could overwrite that and leave the download busy for good.
  busy_ = true;
  worker_ = platform::StartThread("pkg-download", [this, url] { DownloadThread(url); });
  return Start::kStarted;
}

// The worker sees quit_ at its next progress callback, so the join can last until then. Calling it
// again is harmless, as the thread is no longer joinable.
void PackageDownload::Quit() {
  quit_ = true;
  if (worker_.joinable()) worker_.join();
}

void PackageDownload::RemoveFolder() {
  file_.Close();
  if (folder_.empty()) return;
  std::string failed;
  if (!platform::RemoveTree(folder_, &failed)) LOG(WARNING) << "cannot remove " << failed;
  // Forgotten even when the removal failed, so later calls do nothing; the remains are left to
  // SweepLeftovers.
  folder_.clear();
}

bool PackageDownload::DownloadWriteCallback(std::string_view piece) {
  // Tested before writing, so the file never grows past the limit: with a limit of 10 and 8 bytes
  // received, a piece of 3 is refused whole.
  if (received_ + static_cast<std::int64_t>(piece.size()) > limits_.maxBytes) {
    stopReason_ = "larger than " + std::to_string(limits_.maxBytes) + " bytes";
    return false;
  }
  if (file_.Write(piece.data(), piece.size()) != piece.size()) {
    // Copied at once, since the string work below may change errno.
    const int code = errno;
    if (code == ENOSPC || code == EDQUOT) stopFailure_ = DownloadFailure::kNoSpace;
    stopReason_ = "cannot write " + path_ + ": " + std::strerror(code);
    return false;
  }
  received_ += static_cast<std::int64_t>(piece.size());
  lastByte_ = Clock::now();
  return true;
}

bool PackageDownload::DownloadProgressCallback(const http::Progress& progress) {
  if (quit_) {
    stopReason_ = "quit";
    return false;
  }
  // An announced size over the limit ends the transfer early, without waiting for the write
  // callback to reach it.
  if (progress.downloadTotal > limits_.maxBytes) {
    stopReason_ = "announces " + std::to_string(progress.downloadTotal) + " bytes";
    return false;
  }
  const Clock::time_point now = Clock::now();
  if (now - lastByte_ > limits_.stall) {
    stopReason_ = "no byte for " + std::to_string(limits_.stall.count()) + " ms";
    // Bytes came, then none: the download was cut off.
    if (received_ > 0) stopFailure_ = DownloadFailure::kCutShort;
    return false;
  }
  // The rate is measured over windows that follow one another, so a fast start cannot hide a later
  // crawl. With a minimum of 100 bytes per second and 10 seconds passed, 999 bytes end the
  // transfer and 1000 open the next window.
  if (now - windowStart_ >= limits_.rateWindow) {
    const double seconds = std::chrono::duration<double>(now - windowStart_).count();
    const std::int64_t came = received_ - windowReceived_;
    if (static_cast<double>(came) < static_cast<double>(limits_.minBytesPerSecond) * seconds) {
      stopReason_ = std::to_string(came) + " bytes in " + std::to_string(seconds) + " s";
      stopFailure_ = DownloadFailure::kTooSlow;
      return false;
    }
    windowStart_ = now;
    windowReceived_ = received_;
  }
  const int percent = DownloadPercent(progress.downloaded, progress.downloadTotal);
  // Posting only changed values keeps the window's queue from filling with one message per
  // callback.
  if (percent != posted_) {
    posted_ = percent;
    platform::bus::PostMessage(window_, WM_DOWNLOAD_PROGRESS, static_cast<platform::bus::WParam>(percent), 0);
  }
  return true;
}

void PackageDownload::DownloadThread(std::string url) {
  // Both clocks start with the worker, so time spent before it ran does not count as a stall or a
  // slow window.
  lastByte_ = windowStart_ = Clock::now();
  http::Request request;
  request.url = url;
  request.followRedirects = true;
  request.httpsOnly = true;
  request.onData = [this](std::string_view piece) { return DownloadWriteCallback(piece); };
  request.onProgress = [this](const http::Progress& progress) { return DownloadProgressCallback(progress); };
  const http::Response response = http::Perform(request);

  std::string why;
  DownloadFailure failure = DownloadFailure::kOther;
  if (response.error != http::Error::Ok) {
    // When a callback stopped the transfer, its own reason is more exact than the error the
    // request ends with, so stopReason_ and stopFailure_ go first.
    why = stopReason_.empty() ? response.errorText : stopReason_;
    failure = stopFailure_                               ? *stopFailure_
              : response.error == http::Error::Tls       ? DownloadFailure::kTls
              : response.error == http::Error::Redirect  ? DownloadFailure::kRefused
              : response.error == http::Error::CutShort  ? DownloadFailure::kCutShort
                                                         : DownloadFailure::kOther;
  } else if (response.status != 200) {
    why = "status " + std::to_string(response.status);
  } else if (received_ == 0) {
    why = "an empty package";
  } else if (response.contentLength >= 0 && response.contentLength != received_) {
    why = std::to_string(received_) + " of " + std::to_string(response.contentLength) + " bytes";
    failure = DownloadFailure::kCutShort;
  } else if (!file_.Sync()) {
    const int code = errno;
    failure = code == ENOSPC || code == EDQUOT ? DownloadFailure::kNoSpace : DownloadFailure::kOther;
    why = "cannot flush " + path_ + ": " + std::strerror(code);
  }
  // Closed before any message goes out, because the window's next worker opens the package by its
  // path.
  file_.Close();
  busy_ = false;
  if (!why.empty()) {
    LOG(ERROR) << "download of " << url << " failed: " << why;
    platform::bus::PostMessage(window_, WM_DOWNLOAD_PROGRESS, kDownloadFailed,
                               static_cast<platform::bus::LParam>(failure));
    return;
  }
  LOG(INFO) << "downloaded " << received_ << " bytes of " << url << " to " << path_;
  // Sent before the finish message, after which progress is ignored. Without an announced size the
  // bar has stood at 0 until now.
  platform::bus::PostMessage(window_, WM_DOWNLOAD_PROGRESS, 100, 0);
  platform::bus::PostMessage(window_, WM_DOWNLOAD_FINISH, 0, 0);
}
