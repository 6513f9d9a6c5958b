// The record's archive after the stop: sent to the console on its archive port, or kept in the
// app-data folder under an unsaved name when it cannot be sent.
#pragma once

#include <cstdint>
#include <string>

#include "teacherlink/Sockets.h"

namespace tutorstation {

struct SendBounds {
  int connectMs = teacherlink::kConnectTimeoutMs;
  int sendMs = teacherlink::kOperationTimeoutMs;  // each piece
};

// Whether every byte reached the console; else the teacher's text for what went wrong.
struct SendOutcome {
  bool sent = false;
  std::string failure;
  explicit operator bool() const { return sent; }
};

// The 320-byte file record (64-bit size), then the archive in pieces of 204800 bytes. A console
// that stops reading ends it within the bounds.
SendOutcome SendRecordFile(const std::string& consoleAddress, std::uint16_t port,
                           const std::string& archive, const SendBounds& bounds = {});

// Moves `archive` to "<appData>RecordFile.zip.UnSave-<stamp>" (replacing one of that name);
// the new path, or empty when there was nothing to move or the move failed.
std::string KeepUnsavedArchive(const std::string& archive, const std::string& appData,
                               const std::string& stamp);

}  // namespace tutorstation
