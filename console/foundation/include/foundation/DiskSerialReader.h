// The machine identity: the first fixed disk's serial joined with the address of the first
// Ethernet adapter on a PCI bus, normally as the upper-case MD5 of that text. Read from sysfs
// and the udev database (platform/machine_info.h); no device is opened. Stable across runs and
// not a secret: saved logins take their key from the per-user secret instead.
#pragma once

#include <string>

class CDiskSerialReader {
 public:
  CDiskSerialReader() = default;

  // Hashed (the form every caller uses): 32 upper-case hexadecimal digits, also when both parts
  // are empty. Not hashed: the serial followed by the address. Returns `out`.
  std::wstring& GetMachineCode(std::wstring& out, bool hashed);

  // Fills the serial and model of the first fixed disk; the serial stays empty when the disk
  // tells none or one that is not accepted (TakeSerial).
  void ReadDiskSerial();

  const std::string& serial() const { return m_serial; }
  const std::string& model() const { return m_model; }

  // A drive's serial as drives pad it: every blank removed, then trailing white space (the
  // first character stays). Accepted when it starts with a letter or digit, or its twentieth
  // character is one. Empty when not accepted.
  static std::string TakeSerial(const std::string& raw);

 private:
  std::string m_serial;
  std::string m_model;
};

// The address of the first physical Ethernet adapter as 12 lower-case hexadecimal digits;
// empty (and false) when none qualifies.
bool GetMacAddress(std::wstring& out);

// True for an Ethernet adapter on a PCI bus (not behind USB, not virtual).
bool IsPhysicalAdapter(const std::wstring& name);
