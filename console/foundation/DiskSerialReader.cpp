/*
 * Builds a machine code from the serial of the first fixed disk followed by the MAC address of a
 * network adapter. GetMachineCode reads the disk afresh through ReadDiskSerial, which fills
 * m_serial and m_model, then appends what GetMacAddress found. The joined text is returned as it
 * is or as an upper-case digest. A missing part adds nothing to the text instead of failing the
 * call.
 */
#include "foundation/DiskSerialReader.h"

#include <cctype>
#include <cstdio>

#include "foundation/CryptFile.h"
#include "platform/machine_info.h"
#include "platform/text.h"

namespace {

bool LetterOrDigit(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

}  // namespace

// Drops spaces everywhere and other whitespace at the end, so " WD 12\n" becomes "WD12". The
// result is kept when its first or its twentieth character is a letter or digit, else it is empty.
std::string CDiskSerialReader::TakeSerial(const std::string& raw) {
  std::string serial;
  for (char c : raw) {
    if (c != ' ') serial += c;
  }
  while (serial.size() > 1 && std::isspace(static_cast<unsigned char>(serial.back()))) {
    serial.pop_back();
  }
  const bool accepted = !serial.empty() && (LetterOrDigit(serial[0]) ||
                                            (serial.size() >= 20 && LetterOrDigit(serial[19])));
  return accepted ? serial : std::string();
}

void CDiskSerialReader::ReadDiskSerial() {
  m_serial.clear();
  m_model.clear();
  const platform::DiskIdentity disk = platform::FirstFixedDisk();
  m_serial = TakeSerial(disk.serial);
  if (!m_serial.empty()) m_model = Trimmed(disk.model);
}

std::wstring& CDiskSerialReader::GetMachineCode(std::wstring& out, bool hashed) {
  ReadDiskSerial();
  std::wstring mac;
  // The result can be ignored: GetMacAddress clears its output first, so without an adapter the
  // code is the serial alone.
  GetMacAddress(mac);
  const std::wstring joined = platform::FromUtf8(m_serial) + mac;
  if (!hashed) {
    out = joined;
    return out;
  }
  const std::string digest = CCryptFile().GetHashString(platform::ToUtf8(joined), 0);
  out.clear();
  for (char c : digest) out += static_cast<wchar_t>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool GetMacAddress(std::wstring& out) {
  out.clear();
  for (const platform::EthernetAdapter& adapter : platform::PhysicalEthernetAdapters()) {
    if (!adapter.onPci) continue;
    // Six bytes as two digits each, plus the closing NUL.
    char text[13];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x%02x%02x", adapter.address[0],
                  adapter.address[1], adapter.address[2], adapter.address[3], adapter.address[4],
                  adapter.address[5]);
    out = platform::FromUtf8(text);
    return true;
  }
  return false;
}

bool IsPhysicalAdapter(const std::wstring& name) {
  const std::string wanted = platform::ToUtf8(name);
  for (const platform::EthernetAdapter& adapter : platform::PhysicalEthernetAdapters()) {
    if (adapter.name == wanted) return adapter.onPci;
  }
  return false;
}
