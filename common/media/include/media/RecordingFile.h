// The file of one recording while it is written. The MP4 muxer writes fragments (a moof and
// its mdat about every second), each handed to the kernel when it is complete, so a crash of
// the program loses at most the fragment being filled; a thread makes them durable every two
// seconds ("rec-sync"), so a power cut loses little more. A marker file stands beside the
// recording until it is finished (see RecordingFinish.h). Room for the final index is kept
// after the muxer's header as a `free` atom the file system does not fill.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/RecordingFinish.h"
#include "platform/open_file.h"

extern "C" {
struct AVIOContext;
}

namespace recording {

class RecordingFile {
 public:
  explicit RecordingFile(std::string path);
  ~RecordingFile();  // what is on the disk stays as it is
  RecordingFile(const RecordingFile&) = delete;
  RecordingFile& operator=(const RecordingFile&) = delete;

  // Writes the marker and creates (empties) the file. The muxer's output, owned here; nullptr
  // (errno set) when either could not be made.
  AVIOContext* Open();
  // After the muxer's header: `bytes` of room for the final index, then the file and its
  // folder are synced and the periodic sync starts. False on a write error.
  bool KeepRoom(uint64_t bytes);
  // After the muxer's trailer: the regular ftyp and moov of the same samples make the file a
  // regular fast-start MP4.
  FinishOutcome Finish(const std::vector<uint8_t>& ftyp, const std::vector<uint8_t>& moov);
  // A start that failed: removes the file and the marker.
  void Discard();

  // Runs once, on the writing thread, when a write to the file first fails (with its errno).
  // Set before Open.
  void OnWriteFailed(std::function<void(int error)> handler) { onWriteFailed_ = std::move(handler); }
  // The errno of the first failed write; 0 while every write went through.
  int WriteError() const { return writeError_.load(); }
  // After a failed write, once the muxer is done with the file: cuts it back to its last whole
  // fragment, so what reached the disk plays. False when the file could not be read or cut.
  bool CutToWholeFragments();

  const std::string& Path() const { return path_; }

 private:
  static int WriteBytes(void* opaque, uint8_t* data, int size);  // FFmpeg 5.1 passes no const
  static int64_t Seek(void* opaque, int64_t offset, int whence);
  void SyncThread();
  void StopSync();

  std::string path_;
  platform::OpenFile file_;
  AVIOContext* io_ = nullptr;
  std::function<void(int)> onWriteFailed_;
  std::atomic<int> writeError_{0};
  std::mutex syncMutex_;
  std::condition_variable syncWake_;
  bool stopSync_ = false;
  std::thread syncThread_;
};

}  // namespace recording
