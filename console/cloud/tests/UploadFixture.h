// An upload task against the played cloud service: what it posts, the usage events it queues,
// and course folders to publish.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "CLogCollect.h"
#include "CloudFixture.h"
#include "LogEvent.h"
#include "LogLines.h"
#include "TestFolder.h"
#include "UploadTask.h"
#include "platform/text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// What the worker posted, taken over as the window would.
class Inbox {
 public:
  UploadPostFn Poster() {
    return [this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
      std::lock_guard lock(mutex_);
      EXPECT_EQ(lParam, 0);
      if (message == kUploadProgressMessage) {
        std::unique_ptr<UploadProgress> progress(reinterpret_cast<UploadProgress*>(wParam));
        if (notices_.empty() || notices_.back() != std::pair{progress->notice, progress->reason}) {
          notices_.emplace_back(progress->notice, progress->reason);
        } else {
          progress_.push_back(static_cast<unsigned>(progress->fraction * 10000.0));
        }
      } else if (message == kUploadCompleteMessage) {
        completions_.emplace_back(reinterpret_cast<UploadCompletion*>(wParam));
      } else {
        ADD_FAILURE() << "message " << message;
      }
      changed_.notify_all();
    };
  }
  // The next completion after the `seen` ones; null when none came in time.
  const UploadCompletion* WaitForCompletion(std::size_t seen = 0,
                                            std::chrono::milliseconds timeout = 120s) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return completions_.size() > seen; });
    return completions_.size() > seen ? completions_[seen].get() : nullptr;
  }
  std::size_t completions() const {
    std::lock_guard lock(mutex_);
    return completions_.size();
  }
  std::vector<unsigned> progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
  }
  // Each change of what the row says besides the percentage: {notice, reason}.
  std::vector<std::pair<std::wstring, std::wstring>> notices() const {
    std::lock_guard lock(mutex_);
    return notices_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<unsigned> progress_;  // in 1/10000
  std::vector<std::pair<std::wstring, std::wstring>> notices_{{}};  // starts with none
  std::vector<std::unique_ptr<UploadCompletion>> completions_;
};

// A reporter whose events stay queued; Shutdown() writes them to the event file for reading.
class Usage {
 public:
  explicit Usage(const fs::path& folder) : file_(folder / "logcol") {
    CLogCollect::Options options;
    options.statisticsBase = CLogCollect::StatisticsBaseFor(DeadAddress());
    options.eventFilePath = file_.string();
    options.lockName = "logcol-" + folder.filename().string() + ".lock";
    options.period = 1h;
    reporter_ = std::make_unique<CLogCollect>(options);
  }
  CLogCollect* reporter() { return reporter_.get(); }
  std::vector<LogEvent> Events() {
    reporter_->Shutdown();
    std::vector<LogEvent> events;
    std::ifstream in(file_);
    for (std::string line; std::getline(in, line);) {
      if (auto event = ParseEventLine(line)) events.push_back(*event);
    }
    return events;
  }

 private:
  fs::path file_;
  std::unique_ptr<CLogCollect> reporter_;
};

inline std::string Pattern(std::size_t size, unsigned seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + seed + i / 7919) & 0xFF);
  return bytes;
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

constexpr char kDescription[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<presentation>
	<properties>
		<totaltime>00:01:30</totaltime>
		<videocloud><![CDATA[]]></videocloud>
		<screencloud><![CDATA[]]></screencloud>
		<screenmobilecloud><![CDATA[]]></screenmobilecloud>
	</properties>
</presentation>
)";
constexpr char kConfig[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<config>\n\t<navigates/>\n</config>\n";

// An upload task with few quick attempts, and all it reaches.
class UploadRun {
 public:
  explicit UploadRun(const fakeservice::CloudScript& script = Script())
      : folder_(FreshTestFolder("upload-")),
        fixture_(script),
        usage_(folder_),
        task_(Options(usage_.reporter())) {}

  static CUploadTask::Options Options(CLogCollect* usage) {
    CUploadTask::Options options;
    options.retryCount = 3;
    options.retryDelay = 0ms;
    options.usage = usage;
    return options;
  }

  // Publishes `path` under the course name and waits for the end of the run.
  const UploadCompletion* Publish(const fs::path& path, const std::wstring& course = L"Course") {
    if (!api_) api_ = fixture_.LoggedIn();
    const std::size_t seen = inbox_.completions();
    task_.Init(api_, platform::FromUtf8(path.string()), course, inbox_.Poster());
    EXPECT_EQ(task_.start(), 1);
    return inbox_.WaitForCompletion(seen);
  }

  // The remote paths asked for by hash, in order.
  std::vector<std::string> AskedPaths() {
    std::vector<std::string> paths;
    for (const auto& request : fixture_.service().RequestsTo("/api/upload/uploadDoesObject")) {
      paths.push_back(fakeservice::PercentDecode(request.RawParam("path")));
    }
    return paths;
  }

  fs::path folder_;
  CloudFixture fixture_;
  Usage usage_;
  Inbox inbox_;
  std::shared_ptr<TavixYunApi> api_;
  CUploadTask task_;
};
