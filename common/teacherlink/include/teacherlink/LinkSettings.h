// Ports and limits of the teacher link. They are settings (settings.ini) so a site can move
// them; the defaults are the ports every station uses.
#pragma once

#include <cstddef>
#include <cstdint>

namespace teacherlink {

struct LinkPorts {
  std::uint16_t discovery = 36831;  // UDP, the console listens
  std::uint16_t command = 26831;    // TCP, the station listens
  std::uint16_t stream = 16831;     // TCP, the console listens
  std::uint16_t archive = 26869;    // TCP, the console listens
};

// "teacherlink.discovery_port", "teacherlink.command_port", "teacherlink.stream_port",
// "teacherlink.archive_port"; a value outside 1 to 65535 keeps the default.
LinkPorts PortsFromSettings();

// Largest stream message the console takes ("teacherlink.max_message_kib", default 4096).
std::size_t MaxStreamMessage();

// Largest archive the console takes ("teacherlink.max_archive_mib", default 2048).
std::uint64_t MaxArchiveSize();

// Most the console keeps of the station's archives in one day ("teacherlink.max_day_files_mib",
// default 8192): four archives of the largest size, or ten lessons of a 600 MB presentation
// with a hundred slides of 2 MB each, where an honest lesson brings some tens of MB.
std::uint64_t MaxStationFilesPerDay();

}  // namespace teacherlink
