// The console's end of the station's archive transfer (TCP 26869): after "CMD<STOP_RECORD>" in
// the camera-and-screen mode the station connects once, sends the 320-byte find-data record of
// its archive and then the archive. The recording window's stop worker runs this.
#pragma once

#include <cstdint>
#include <string>

#include "teacherlink/Sockets.h"

namespace recording {

struct ArchiveLimits {
  int acceptTimeoutMs = 10000;   // the station builds its archive first
  int receiveTimeoutMs = 10000;  // each receive of the record or the body
  std::uint64_t maxSize = 0;     // 0: the setting (teacherlink::MaxArchiveSize)
};

class CRecordFileReceiver {
 public:
  static constexpr const char* kArchiveName = "RecordFile.zip";

  explicit CRecordFileReceiver(ArchiveLimits limits = {});

  // Opens the listener; done before the stop command goes out, because the station connects
  // once and does not retry. 0, or 40002 (socket), 40003 (bind), 40005 (listen).
  int Listen(std::uint16_t port);
  std::uint16_t ListeningPort() const { return listener_.LocalPort(); }

  // Takes the archive from the station at `stationAddress` (other peers are refused) into
  // `chapterFolder` + "/RecordFile.zip", whatever name the record gives. 0 with `archivePath`
  // set when every announced byte arrived; 1 with `archivePath` set when some came and then the
  // transfer ended (a stall, an early close, a write error): what came is kept for its whole
  // entries; -1 when nothing came (no connection in time, a bad record, an archive above the
  // limit or the free disk, no byte of it), and then no file is left behind. The listener is
  // closed in any case.
  int Thread_ReceiveFile(const std::string& stationAddress, const std::string& chapterFolder,
                         std::string* archivePath);

  const std::string& LastErrorText() const { return errorText_; }
  // The last transfer was refused or ended for want of room on the disk.
  bool DiskFull() const { return diskFull_; }
  // Whole seconds from the station's connection to the end of the last transfer.
  long long TransferSeconds() const { return seconds_; }

 private:
  int Fail(int code, const std::string& text);

  ArchiveLimits limits_;
  teacherlink::CTimeOutSocket listener_;
  std::string errorText_;
  bool diskFull_ = false;
  long long seconds_ = 0;
};

}  // namespace recording
