// Which teacher-station addresses the console takes: the subnet test against this computer's
// adapters (a discovered station and a typed address both pass it), and the rules of a typed
// address from the four fields of the address control.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace recordwindow {

struct LocalAdapter {
  std::wstring address, mask;  // dotted
};

// This computer's IPv4 adapters in the system's order, the loopback included.
std::vector<LocalAdapter> LoadLocalAdapters();

// The four parts of a dotted text, each read as a decimal number kept in a byte (its low 8
// bits); a missing or empty part reads 0.
std::array<std::uint8_t, 4> AddressBytes(const std::wstring& dotted);

// T lies in the network of the adapter L with mask M: (T[i] & M[i]) == (L[i] & M[i]) for all i.
bool InSubnet(const std::array<std::uint8_t, 4>& t, const LocalAdapter& adapter);

// The check of a discovered station: never "127.0.0.1"; the first adapter with T's own address
// refuses it; else the first adapter (address and mask given) whose network holds T takes it.
bool IsInLocalNetwork(const std::wstring& address, const std::vector<LocalAdapter>& adapters);

struct TypedAddressCheck {
  std::wstring address;  // the address to connect to, when `message` is empty
  std::wstring message;  // the refusal, shown with the caption "错误"
  bool clearFields = false;
};

// A typed address from the four fields' texts: blank or with an empty field, "0.0.0.0",
// "127.0.0.1", or outside every adapter's network (an adapter with that very address does not
// count) is refused. Values above 255 count as 255, as the field leaves them.
TypedAddressCheck CheckTypedAddress(const std::array<std::wstring, 4>& fields,
                                    const std::vector<LocalAdapter>& adapters);

}  // namespace recordwindow
