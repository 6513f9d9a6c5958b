/*
 * Answers registry-style lookups from two sources: facts about the running machine and a key store
 * for each hive. An object holds a hive and a path; Open extends the path, and the queries look up
 * names below it. Under LocalMachine, processor and system values come from the machine first.
 * Calls return 1 for success and 0 for failure, and after Close they return 0.
 */
#include "foundation/COperaRegistry.h"

#include <optional>
#include <vector>

#include "platform/machine_info.h"
#include "platform/text.h"

namespace {

// A text may take 200 bytes of UTF-16 with its terminating NUL.
constexpr std::size_t kMaxStringUnits = 100;

const char kProcessorKey[] = "hardware\\description\\system\\centralprocessor";
const char kVersionKey[] = "software\\microsoft\\windows nt\\currentversion";

// Empty parts are dropped, so leading, doubled and trailing backslashes do not matter: "\a\\b\"
// gives "a" and "b". The backslash added to the path flushes the last part.
std::vector<std::string> Components(const std::wstring& path) {
  std::vector<std::string> parts;
  std::wstring part;
  for (wchar_t c : path + L'\\') {
    if (c != L'\\') {
      part += c;
    } else if (!part.empty()) {
      parts.push_back(platform::ToUtf8(part));
      part.clear();
    }
  }
  return parts;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : "\\") + p;
  return out;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters stay intact.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// Only a is lowered, so b must already be written in lower case.
bool SameName(const std::wstring& a, const char* b) { return Lower(platform::ToUtf8(a)) == b; }

// The machine keys below HKEY_LOCAL_MACHINE, read from Linux.
std::vector<std::string> MachineKeys() {
  std::vector<std::string> keys = {kVersionKey};
  for (int i = 0; i < platform::ProcessorCount(); ++i) {
    keys.push_back(std::string(kProcessorKey) + "\\" + std::to_string(i));
  }
  return keys;
}

// The key itself, or one of its parents, is a machine key.
bool IsMachineKey(const std::string& lowerPath) {
  if (lowerPath.empty()) return false;
  for (const std::string& key : MachineKeys()) {
    // The added backslash makes a parent match whole components only: "software\microsoft" is a
    // parent of the version key, "software\micro" is not.
    if (key == lowerPath || key.compare(0, lowerPath.size() + 1, lowerPath + "\\") == 0) {
      return true;
    }
  }
  return false;
}

// The processor a machine key stands for, when it is one.
std::optional<int> ProcessorOf(const std::string& lowerPath) {
  const std::string prefix = std::string(kProcessorKey) + "\\";
  if (lowerPath.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string index = lowerPath.substr(prefix.size());
  if (index.empty() || index.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int n = std::stoi(index);
  // With four processors the keys 0 to 3 name one, and 4 names none.
  return n < platform::ProcessorCount() ? std::optional<int>(n) : std::nullopt;
}

// Characters above 0xFFFF take a surrogate pair in UTF-16, hence two units.
std::size_t Utf16Units(const std::wstring& text) {
  std::size_t units = 0;
  for (wchar_t c : text) units += static_cast<std::uint32_t>(c) > 0xFFFF ? 2 : 1;
  return units;
}

}  // namespace

COperaRegistry::COperaRegistry(HKEY root) : m_hKey(std::move(root)) {}

COperaRegistry::~COperaRegistry() = default;

// The subkey is taken relative to the current path, and the path is replaced only when the key
// exists. A failed Open therefore leaves the object where it was.
int COperaRegistry::Open(const std::wstring& subKey) {
  if (m_hKey.null) return 0;
  std::vector<std::string> parts = Components(m_hKey.path);
  const std::vector<std::string> more = Components(subKey);
  parts.insert(parts.end(), more.begin(), more.end());
  const std::string path = Join(parts);
  const bool exists = (m_hKey.hive == platform::Hive::LocalMachine && IsMachineKey(Lower(path))) ||
                      platform::KeyStore(m_hKey.hive).KeyExists(path);
  if (!exists) return 0;
  m_hKey.path = platform::FromUtf8(path);
  return 1;
}

int COperaRegistry::QueryDWORDValue(const std::wstring& name, DWORD* value) {
  if (m_hKey.null || !value) return 0;
  const std::string path = platform::ToUtf8(m_hKey.path);
  if (m_hKey.hive == platform::Hive::LocalMachine) {
    if (const auto cpu = ProcessorOf(Lower(path)); cpu && SameName(name, "~mhz")) {
      const std::uint32_t mhz = platform::ProcessorMhz(*cpu);
      // A speed of zero counts as unknown and fails at once, without asking the key store.
      if (mhz == 0) return 0;
      *value = mhz;
      return 1;
    }
  }
  const auto stored = platform::KeyStore(m_hKey.hive).GetDword(path, platform::ToUtf8(name));
  if (!stored) return 0;
  *value = *stored;
  return 1;
}

int COperaRegistry::QueryStringValue(const std::wstring& name, std::wstring& value) {
  if (m_hKey.null) return 0;
  const std::string path = platform::ToUtf8(m_hKey.path);
  std::optional<std::string> text;
  if (m_hKey.hive == platform::Hive::LocalMachine) {
    const std::string lowerPath = Lower(path);
    if (const auto cpu = ProcessorOf(lowerPath); cpu && SameName(name, "processornamestring")) {
      text = platform::ProcessorName(*cpu);
    } else if (lowerPath == kVersionKey && SameName(name, "productname")) {
      text = platform::OsName();
    }
  }
  // The key store is asked for names the machine does not supply, and also when the machine had no
  // text to give.
  if (!text) text = platform::KeyStore(m_hKey.hive).GetString(path, platform::ToUtf8(name));
  if (!text) return 0;
  std::wstring wide = platform::FromUtf8(*text);
  // One unit is kept for the NUL, so 99 units pass and 100 are refused, with value left unchanged.
  if (Utf16Units(wide) + 1 > kMaxStringUnits) return 0;
  value = std::move(wide);
  return 1;
}

// The null mark makes later calls on this object fail, including Open, so it cannot be opened
// again that way.
void COperaRegistry::Close() {
  m_hKey.null = true;
  m_hKey.path.clear();
}
