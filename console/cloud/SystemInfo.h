// The machine description every usage event carries, and its two ready JSON fragments.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "MachineFacts.h"

struct SystemInfo {
  std::string loginId;
  std::string deviceMac;
  std::string os;
  std::string totalPhy;     // "%ld MB"
  std::string Disk;         // "%dGB"
  std::string cupName;      // spelt as the endpoint expects
  std::string processType;
  int width = 0;
  int height = 0;
  std::string ip;           // the public address, "127.0.0.1" when unknown
  std::string detail;       // "\"detail\":{…,"  (left open for "extend")
  std::string user;         // "\"user\":{…}"
};

inline constexpr const char* kUnknownIp = "127.0.0.1";

// The fields from the machine's facts, the public address and the screen, with both fragments.
SystemInfo MakeSystemInfo(const MachineFacts& facts, const std::string& ip, int width, int height,
                          const std::string& appVersion);

std::string FormatDetail(const SystemInfo& info, const std::string& appVersion);
std::string FormatUser(const SystemInfo& info);

std::string MemoryText(std::uint64_t bytes);       // whole mebibytes, "%ld MB"
std::string DiskText(std::uint64_t bytes);         // whole gibibytes, "%dGB"
std::string ProcessTypeText(std::string_view machine);

// The address in the IP-lookup reply (member "ip"), or kUnknownIp when the reply is not 200,
// not JSON, or holds no plausible address.
std::string PublicIpFromReply(long status, const std::string& body);
