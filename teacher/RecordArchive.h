// The record's archive after the stop: sent to the console on its archive port, or kept in the
// app-data folder under an unsaved name when it cannot be sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// How many unsent archives the station keeps, and their bytes together; the newest is kept
// whatever its size.
struct KeptBounds {
  std::size_t count = 5;
  std::uint64_t bytes = std::uint64_t{2} << 30;
};

struct KeptOutcome {
  std::string path;                  // where the archive is now; empty when it could not be kept
  std::vector<std::string> removed;  // the older kept archives the bounds removed, oldest first
};

// Moves `archive` to "<appData>RecordFile.zip.UnSave-<stamp>", or, when that name is taken (two
// records within one second), to the first free "<…>-2", "<…>-3", …: never over another file.
// The archives kept this way are noted in "<appData>RecordFile.zip.UnSave.kept" (name, size,
// modification time); the oldest of them beyond `bounds` are removed (and named in the
// outcome), and only while they still are what was noted: a file that merely bears such a
// name is never touched.
KeptOutcome KeepUnsavedArchive(const std::string& archive, const std::string& appData,
                               const std::string& stamp, const KeptBounds& bounds = {});

}  // namespace tutorstation
