/*
 * Formats raw machine facts into the texts the usage events carry. MakeSystemInfo fills the single
 * fields first and builds the two JSON fragments last, because FormatDetail and FormatUser read
 * the finished fields. PublicIpFromReply turns a lookup reply into an address, with kUnknownIp for
 * a reply it cannot use.
 */
#include "SystemInfo.h"

#include <glog/logging.h>

#include <cstdio>

#include "JsonEscape.h"
#include "jsonread/JsonRead.h"
#include "platform/text.h"

namespace {

constexpr std::size_t kMaxLoginId = 80;  // characters
constexpr std::size_t kMaxIpText = 64;

std::string Quoted(const std::string& value) { return "\"" + JsonEscape(value) + "\""; }

}  // namespace

std::string MemoryText(std::uint64_t bytes) {
  char text[32];
  // The shift divides by 1048576 and drops the rest: 16777216000 bytes give "16000 MB".
  std::snprintf(text, sizeof text, "%ld MB", static_cast<long>(bytes >> 20));
  return text;
}

std::string DiskText(std::uint64_t bytes) {
  const double gib = static_cast<double>(bytes) / 1024.0 / 1024.0 / 1024.0;
  char text[32];
  // The cast cuts the fraction: 500107862016 bytes are about 465.76 GiB and give "465GB".
  std::snprintf(text, sizeof text, "%dGB", static_cast<int>(gib));
  return text;
}

// The match is exact and case-sensitive; a machine such as "aarch64" gets the last text, which
// means "unknown".
std::string ProcessTypeText(std::string_view machine) {
  if (machine == "i386") return "Intel 386 processor";
  if (machine == "i486") return "Intel 486 Processor";
  if (machine == "i586" || machine == "i686") return "Intel Pentium Processor";
  if (machine == "ia64") return "Intel IA64 Processor";
  if (machine == "x86_64" || machine == "amd64") return "AMD X8664 Processor";
  return "未知";
}

std::string FormatDetail(const SystemInfo& info, const std::string& appVersion) {
  // Height and width go out as quoted strings. The last brace closes only "app"; "detail" stays
  // open for BuildEventMessage to add "extend".
  return "\"detail\":{\"screen\":{\"height\":\"" + std::to_string(info.height) +
         "\",\"width\":\"" + std::to_string(info.width) + "\"},\"terminal\":{\"os\":" +
         Quoted(info.os) + ",\"deviceMac\":" + Quoted(info.deviceMac) +
         ",\"totalPhy\":" + Quoted(info.totalPhy) + ",\"Disk\":" + Quoted(info.Disk) +
         ",\"cupName\":" + Quoted(info.cupName) + ",\"processType\":" + Quoted(info.processType) +
         "},\"app\":{\"code\":\"VOREK_PC\",\"name\":\"tavixvorek\",\"version\":" +
         Quoted(appVersion) + "},";
}

std::string FormatUser(const SystemInfo& info) {
  return "\"user\":{\"loginId\":" + Quoted(info.loginId) + ",\"ip\":" + Quoted(info.ip) +
         ",\"uid\":" + Quoted(info.deviceMac) + "}";
}

SystemInfo MakeSystemInfo(const MachineFacts& facts, const std::string& ip, int width, int height,
                          const std::string& appVersion) {
  SystemInfo info;
  info.ip = ip;
  info.os = facts.osName;
  // Addresses are joined without a separator, so two adapters give 34 characters. FormatUser sends
  // the same text as the uid, which is empty without an adapter.
  for (const auto& mac : facts.ethernetMacs) info.deviceMac += mac;
  info.totalPhy = MemoryText(facts.totalMemoryBytes);
  info.cupName = facts.cpuName;
  info.processType = ProcessTypeText(facts.machine);
  info.Disk = DiskText(facts.fixedDiskBytes);
  info.width = width;
  info.height = height;
  // The cut is made on the wide text because cutting the UTF-8 form at a byte count could split a
  // character.
  info.loginId = platform::ToUtf8(platform::FromUtf8(facts.loginName).substr(0, kMaxLoginId));
  info.detail = FormatDetail(info, appVersion);
  info.user = FormatUser(info);
  return info;
}

std::string PublicIpFromReply(long status, const std::string& body) {
  if (status != 200) {
    LOG(WARNING) << "GetIp error:error_code:" << status;
    return kUnknownIp;
  }
  Json::Value root;
  if (!ReadJson(body, &root) || !root.isObject() || !root["ip"].isString()) {
    LOG(WARNING) << "GetIp error: the reply holds no address";
    return kUnknownIp;
  }
  const std::string ip = root["ip"].asString();
  // Hex digits, dots and colons cover IPv4 and IPv6 text, and the longest IPv6 form, 45
  // characters, fits the limit.
  if (ip.empty() || ip.size() > kMaxIpText ||
      ip.find_first_not_of("0123456789abcdefABCDEF.:") != std::string::npos) {
    LOG(WARNING) << "GetIp error: not an address";
    return kUnknownIp;
  }
  return ip;
}
