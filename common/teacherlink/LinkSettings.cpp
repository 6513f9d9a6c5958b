/*
 * Reads the link's ports and size limits from the settings and replaces unusable values. A bad
 * port and a limit of zero or less fall back to the default, while the stream message size is
 * clamped to its range.
 */
#include "teacherlink/LinkSettings.h"

#include "platform/settings.h"

namespace teacherlink {
namespace {

std::uint16_t Port(const char* key, std::uint16_t fallback) {
  const int value = platform::Settings::Instance().GetInt(key, fallback);
  return value > 0 && value <= 65535 ? static_cast<std::uint16_t>(value) : fallback;
}

}  // namespace

LinkPorts PortsFromSettings() {
  LinkPorts ports;
  // The struct's own initial value serves as the fallback, so the default ports are set there.
  ports.discovery = Port("teacherlink.discovery_port", ports.discovery);
  ports.command = Port("teacherlink.command_port", ports.command);
  ports.stream = Port("teacherlink.stream_port", ports.stream);
  ports.archive = Port("teacherlink.archive_port", ports.archive);
  return ports;
}

std::size_t MaxStreamMessage() {
  // 1 gives 2 KiB and 300000 gives 256 MiB.
  const int kib = platform::Settings::Instance().GetInt("teacherlink.max_message_kib", 4096);
  // At least a codec message; at most 256 MiB so the ring stays a sane size.
  const int clamped = kib < 2 ? 2 : (kib > 262144 ? 262144 : kib);
  return static_cast<std::size_t>(clamped) * 1024;
}

std::uint64_t MaxArchiveSize() {
  const int mib = platform::Settings::Instance().GetInt("teacherlink.max_archive_mib", 2048);
  // Widened before multiplying: 2048 MiB is 2^31 bytes, one more than a 32-bit int holds.
  return static_cast<std::uint64_t>(mib > 0 ? mib : 2048) * 1024 * 1024;
}

std::uint64_t MaxStationFilesPerDay() {
  const int mib = platform::Settings::Instance().GetInt("teacherlink.max_day_files_mib", 8192);
  return static_cast<std::uint64_t>(mib > 0 ? mib : 8192) * 1024 * 1024;
}

}  // namespace teacherlink
