/*
 * Receives one archive over one connection and stores it under a fixed name. Listen has to come
 * first; the transfer then accepts the station, closes the listener, reads the fixed-size record
 * and copies the body in pieces up to the announced size. Each transfer therefore needs a new
 * Listen. The error text, disk flag and duration are plain members without a lock, so they are to
 * be read once the transfer has returned.
 */
#include "RecordFileReceiver.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include <glog/logging.h>

#include "media/RecordError.h"
#include "LinkListener.h"
#include "teacherlink/LinkSettings.h"
#include "teacherlink/LinkWire.h"

namespace recording {

using namespace teacherlink;

CRecordFileReceiver::CRecordFileReceiver(ArchiveLimits limits) : limits_(limits) {
  // Zero is resolved once, here; a later change of the setting does not reach this object.
  if (limits_.maxSize == 0) limits_.maxSize = MaxArchiveSize();
}

int CRecordFileReceiver::Fail(int code, const std::string& text) {
  errorText_ = text;
  LOG(ERROR) << text;
  return code;
}

int CRecordFileReceiver::Listen(std::uint16_t port) {
  errorText_.clear();
  return OpenLinkListener(listener_, port, &errorText_);
}

int CRecordFileReceiver::Thread_ReceiveFile(const std::string& stationAddress,
                                            const std::string& chapterFolder,
                                            std::string* archivePath) {
  LOG(INFO) << "CRecordDlg::Thread_ReceiveFile";
  archivePath->clear();
  diskFull_ = false;
  seconds_ = 0;
  if (!listener_.IsOpen()) return Fail(-1, "no archive listener");
  CTimeOutSocket archive;
  listener_.SetOperationTimeout(limits_.acceptTimeoutMs);
  const bool accepted = listener_.AcceptFrom(archive, stationAddress);
  // Closed before the result is looked at, so the port is released on success and failure alike.
  listener_.Close();
  if (!accepted) return Fail(-1, "the station sent no archive");  // no message to the user
  const auto start = std::chrono::steady_clock::now();
  archive.SetOperationTimeout(limits_.receiveTimeoutMs);

  std::uint8_t recordBytes[kFindDataSize];
  if (archive.ReceiveAll(recordBytes, sizeof recordBytes) != static_cast<int>(kFindDataSize)) {
    return Fail(-1, "archive record incomplete");
  }
  const auto record = DecodeFindData(recordBytes);
  if (!record) return Fail(-1, "archive record without a file name");
  // The size is only the station's claim, so it is held against the limit and the free disk before
  // a file is opened. A refusal up to that point leaves an earlier archive in the folder
  // untouched.
  if (record->size > limits_.maxSize) {
    return Fail(-1, "archive of " + std::to_string(record->size) + " bytes is above the limit of " +
                        std::to_string(limits_.maxSize));
  }
  std::error_code error;
  const auto space = std::filesystem::space(chapterFolder, error);
  if (error || space.available < record->size) {
    // Only a measured shortage counts as a full disk; when the free space could not be read, the
    // transfer is refused with the flag off.
    diskFull_ = !error;
    return Fail(-1, "not enough free disk for an archive of " + std::to_string(record->size) +
                        " bytes in " + chapterFolder);
  }

  // The station's name is logged, never used: the file is always "RecordFile.zip".
  const std::string path = (std::filesystem::path(chapterFolder) / kArchiveName).string();
  LOG(INFO) << "archive \"" << record->name << "\", " << record->size << " bytes, to " << path;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) return Fail(-1, "cannot write " + path);
  std::vector<std::uint8_t> buffer(kArchivePieceSize);
  std::uint64_t received = 0;
  while (received < record->size) {
    // Never asks for more than is still due: with 10 bytes left it asks for 10, so bytes after the
    // announced end are not stored.
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), record->size - received));
    const int n = archive.Receive(buffer.data(), want);
    // A closed connection, a timeout and an error all just end the loop; the byte count below
    // decides what the result is.
    if (n <= 0) break;
    file.write(reinterpret_cast<const char*>(buffer.data()), n);
    // Leaves before the piece is counted, so received covers only pieces the stream took without
    // an error.
    if (!file) break;
    received += static_cast<std::uint64_t>(n);
  }
  // Closing flushes what is still buffered, and that write can fail as well, so the stream is
  // tested only afterwards.
  file.close();
  seconds_ = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  // If the space cannot be read, available holds the largest value and the flag stays off.
  if (file.fail()) diskFull_ = std::filesystem::space(chapterFolder, error).available < kArchivePieceSize;
  if (received != record->size || file.fail()) {
    const std::string ended = "archive ended after " + std::to_string(received) + " of " +
                              std::to_string(record->size) + " bytes";
    // With 1000 bytes announced, 400 received lead to a result of 1 and a kept file; 0 received
    // lead to -1 and the empty file is deleted.
    if (received == 0) {
      std::remove(path.c_str());
      return Fail(-1, ended + "; removed");
    }
    // Its entries that came whole are the slides the teacher would otherwise lose.
    *archivePath = path;
    return Fail(1, ended + "; what came is kept");
  }
  // Received, not yet kept: the window tells whether it was, once it is unpacked.
  LOG(INFO) << "archive of " << received << " bytes received in " << seconds_ << "s";
  *archivePath = path;
  return 0;
}

}  // namespace recording
