/*
 * Carries the disk side of one recording: it gives the muxer an AVIOContext over the file, keeps
 * empty room after the header for the later index, and syncs the data from a thread of its own.
 * Open comes first, KeepRoom once the header is written, and Finish, CutToWholeFragments or
 * Discard at the end; each of these stops the sync thread before it touches the file. A marker
 * beside the file tells an unfinished recording from a finished one.
 */
#include "media/RecordingFile.h"

#include <glog/logging.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "faststart/Atoms.h"
#include "media/FragmentLayout.h"
#include "platform/files.h"
#include "platform/thread.h"

extern "C" {
#include <libavformat/avio.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

namespace recording {
namespace {

// This is the pause between two syncs; the time a sync takes comes on top.
constexpr auto kSyncInterval = std::chrono::seconds(2);

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

RecordingFile::RecordingFile(std::string path) : path_(std::move(path)) {}

// The sync thread uses the file and must be joined first. avio_context_free leaves the buffer
// alone, and FFmpeg may have replaced it, so the one to free is io_->buffer, not the one allocated
// in Open.
RecordingFile::~RecordingFile() {
  StopSync();
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

// The returned context stays owned by this object. Null means failure, with errno telling why.
AVIOContext* RecordingFile::Open() {
  // The marker first: there is never a recording without one until it is finished.
  if (!WriteRecordingMarker(path_)) return nullptr;
  platform::OpenOptions options;
  options.access = platform::FileAccess::ReadWrite;
  options.creation = platform::FileCreation::CreateOrTruncate;
  if (!file_.Open(path_, options)) {
    // Removing the marker may change errno, which the caller reads for the reason.
    const int error = errno;
    platform::RemoveFile(RecordingMarkerPath(path_));
    errno = error;
    return nullptr;
  }
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  io_ = buffer ? avio_alloc_context(buffer, kBuffer, 1, this, nullptr, &WriteBytes, &Seek) : nullptr;
  if (!io_) {
    av_free(buffer);
    errno = ENOMEM;
  }
  return io_;
}

int RecordingFile::WriteBytes(void* opaque, uint8_t* data, int size) {
  auto* self = static_cast<RecordingFile*>(opaque);
  const std::size_t done = self->file_.Write(data, std::size_t(size));
  if (done == std::size_t(size)) return size;
  // A short write need not set errno, and 0 would look like success to FFmpeg.
  const int error = errno ? errno : EIO;
  // Only the first failure finds 0 here, so a full disk is logged and reported once, not for each
  // later write. The callback runs on the writing thread, inside the muxer's call.
  if (self->writeError_.exchange(error) == 0) {
    LOG(ERROR) << "write " << self->path_ << ": " << std::strerror(error);
    if (self->onWriteFailed_) self->onWriteFailed_(error);
  }
  return AVERROR(error);
}

int64_t RecordingFile::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<RecordingFile*>(opaque);
  // FFmpeg asks for the size through the seek callback; the position must not move.
  if (whence == AVSEEK_SIZE) {
    const auto status = self->file_.Status();
    return status ? int64_t(status->size) : AVERROR(EIO);
  }
  whence &= ~AVSEEK_FORCE;
  const platform::SeekFrom from = whence == SEEK_CUR   ? platform::SeekFrom::Current
                                  : whence == SEEK_END ? platform::SeekFrom::End
                                                       : platform::SeekFrom::Begin;
  const auto position = self->file_.Seek(offset, from);
  return position ? int64_t(*position) : AVERROR(errno ? errno : EIO);
}

// Bytes is the size of the whole free atom, header included, and must fit its 32-bit size field.
// With the header ending at 1200 and 5000 bytes asked, the atom covers 1200 to 6200, and the muxer
// goes on at 6200.
bool RecordingFile::KeepRoom(uint64_t bytes) {
  avio_flush(io_);
  const int64_t at = avio_tell(io_);
  if (io_->error < 0 || at < 0 || bytes < 8 || bytes > UINT32_MAX) return false;
  uint8_t free[8];
  mp4::PutBe32(free, uint32_t(bytes));
  mp4::PutBe32(free + 4, mp4::Tag("free"));
  avio_write(io_, free, 8);
  avio_flush(io_);
  // The rest of the room is a hole: it costs no disk until the index is written there.
  const uint64_t end = uint64_t(at) + bytes;
  if (io_->error < 0 || !file_.Truncate(end) || avio_seek(io_, int64_t(end), SEEK_SET) < 0) return false;
  // The folder is synced too, so that the new file's name survives a power loss as well as its
  // contents.
  if (!file_.Sync() || !platform::SyncFolder(FolderOf(path_))) return false;
  syncThread_ = platform::StartThread("rec-sync", [this] { SyncThread(); });
  return true;
}

void RecordingFile::SyncThread() {
  std::unique_lock lock(syncMutex_);
  while (!syncWake_.wait_for(lock, kSyncInterval, [this] { return stopSync_; })) {
    // The lock is free during the slow sync, so StopSync can set its flag meanwhile. A failed sync
    // is only logged and tried again after the next pause.
    lock.unlock();
    if (!file_.SyncData()) LOG(WARNING) << "sync " << path_ << ": " << std::strerror(errno);
    lock.lock();
  }
}

void RecordingFile::StopSync() {
  {
    // Setting the flag under the mutex keeps the wake-up from falling between the thread's check
    // and its wait. A second call finds nothing to join.
    std::lock_guard lock(syncMutex_);
    stopSync_ = true;
  }
  syncWake_.notify_all();
  if (syncThread_.joinable()) syncThread_.join();
}

FinishOutcome RecordingFile::Finish(const std::vector<uint8_t>& ftyp, const std::vector<uint8_t>& moov) {
  StopSync();
  // Bytes still in the buffer have to reach the file before its size is taken and its fragments
  // are scanned.
  if (io_) avio_flush(io_);
  const auto status = file_.Status();
  FragmentLayout layout;
  if (!status || ScanMp4(file_, status->size, &layout) != Mp4Shape::Fragmented) {
    LOG(ERROR) << path_ << ": not the fragments that were written; left as it is";
    return FinishOutcome::Failed;
  }
  return FinishFragmentedFile(path_, file_, layout, ftyp, moov);
}

bool RecordingFile::CutToWholeFragments() {
  StopSync();
  const auto status = file_.Status();
  FragmentLayout layout;
  if (!status || ScanMp4(file_, status->size, &layout) != Mp4Shape::Fragmented) {
    LOG(ERROR) << path_ << ": not the fragments that were written; left as it is";
    return false;
  }
  // With whole fragments up to 10,000,000 in a file of 10,500,000 bytes, the last 500,000 are cut
  // off.
  if (layout.end < status->size) {
    LOG(WARNING) << path_ << ": the fragment cut short at " << layout.end << " of " << status->size << " bytes goes";
    if (!file_.Truncate(layout.end)) return false;
  }
  return file_.Sync();
}

void RecordingFile::Discard() {
  StopSync();
  file_.Close();
  // The marker goes last: if the process dies in between, recovery finds a marker without a file
  // and removes it.
  platform::RemoveFile(path_);
  platform::RemoveFile(RecordingMarkerPath(path_));
}

}  // namespace recording
