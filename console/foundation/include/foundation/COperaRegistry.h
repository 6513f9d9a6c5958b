// Registry access on the key store: one held key, opened below a root, read as 32-bit and
// text values. Below HKEY_LOCAL_MACHINE the machine's own description (processor, system) is
// read from Linux rather than stored: "HARDWARE\DESCRIPTION\System\CentralProcessor\<n>"
// ("ProcessorNameString", "~MHz", "VendorIdentifier") and
// "SOFTWARE\Microsoft\Windows NT\CurrentVersion" ("ProductName").
#pragma once

#include <cstdint>
#include <string>

#include "platform/key_store.h"

// A key of the key store: its hive and its path below the hive. Null after Close.
struct HKEY {
  platform::Hive hive = platform::Hive::CurrentUser;
  std::wstring path;  // '\'-separated, empty for the hive itself
  bool null = false;
};

inline const HKEY HKEY_CLASSES_ROOT{platform::Hive::ClassesRoot, L"", false};
inline const HKEY HKEY_CURRENT_USER{platform::Hive::CurrentUser, L"", false};
inline const HKEY HKEY_LOCAL_MACHINE{platform::Hive::LocalMachine, L"", false};

typedef std::uint32_t DWORD;

class COperaRegistry {
 public:
  explicit COperaRegistry(HKEY root);
  virtual ~COperaRegistry();  // does not close the held key: callers call Close first

  // Opens `subKey` below the held key; on success it becomes the held key. 1 or 0; on failure
  // nothing changes.
  int Open(const std::wstring& subKey);
  // A 32-bit value of the held key. 1 or 0.
  int QueryDWORDValue(const std::wstring& name, DWORD* value);
  // A text value of the held key, at most 99 characters (200 bytes of UTF-16 with its end).
  // 1 or 0; a longer value fails.
  int QueryStringValue(const std::wstring& name, std::wstring& value);
  void Close();

  const HKEY& key() const { return m_hKey; }

 private:
  HKEY m_hKey;
};
