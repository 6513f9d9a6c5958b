/*
 * Decides which station addresses are accepted, by comparing them with the networks of this
 * computer's adapters. AddressBytes turns dotted text into four bytes, and InSubnet compares them
 * under an adapter's mask; both checks rest on these two. IsInLocalNetwork answers yes or no for a
 * finished address, while CheckTypedAddress first builds the address from four fields and returns
 * either it or a refusal. Nothing is kept between calls, and the checks see just the adapter list
 * they are given.
 */
#include "StationAddress.h"

#include <algorithm>

#include "platform/net/interfaces.h"
#include "platform/net/socket.h"
#include "platform/text.h"

namespace recordwindow {
namespace {

constexpr const wchar_t* kWrongAddress = L"请输入正确的教师端IP地址！";
constexpr const wchar_t* kOutsideNetwork = L"您输入的IP不正确或和您的控制端不在同一网段，请重新输入！";

// Reading stops at the first character that is not a digit, so "12a" gives 12, and "300" gives 44
// (300 - 256). Masking to 16 bits at each step stops a long run of digits from overflowing and
// leaves the low 8 bits as they would be.
std::uint8_t PartValue(const std::wstring& part) {
  unsigned value = 0;
  for (wchar_t c : part) {
    if (c < L'0' || c > L'9') break;
    value = (value * 10 + static_cast<unsigned>(c - L'0')) & 0xffffu;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::vector<LocalAdapter> LoadLocalAdapters() {
  std::vector<LocalAdapter> adapters;
  for (const platform::Ipv4Interface& i : platform::IPv4Interfaces())
    adapters.push_back({platform::FromUtf8(platform::DottedIPv4(i.address)),
                        platform::FromUtf8(platform::DottedIPv4(i.netmask))});
  return adapters;
}

std::array<std::uint8_t, 4> AddressBytes(const std::wstring& dotted) {
  std::array<std::uint8_t, 4> bytes{};
  std::size_t start = 0;
  // A start equal to the size is allowed and reads an empty last part as 0; a larger one ends the
  // loop, as substr would throw. "10.1" gives 10, 1, 0, 0.
  for (std::size_t i = 0; i < 4 && start <= dotted.size(); ++i) {
    std::size_t end = dotted.find(L'.', start);
    if (end == std::wstring::npos) end = dotted.size();
    bytes[i] = PartValue(dotted.substr(start, end - start));
    start = end + 1;
  }
  return bytes;
}

bool InSubnet(const std::array<std::uint8_t, 4>& t, const LocalAdapter& adapter) {
  const auto l = AddressBytes(adapter.address);
  const auto m = AddressBytes(adapter.mask);
  for (int i = 0; i < 4; ++i) {
    if ((t[i] & m[i]) != (l[i] & m[i])) return false;
  }
  return true;
}

bool IsInLocalNetwork(const std::wstring& address, const std::vector<LocalAdapter>& adapters) {
  if (address == L"127.0.0.1") return false;
  const auto t = AddressBytes(address);
  for (const LocalAdapter& a : adapters) {
    if (a.address == address) return false;
    if (!a.address.empty() && !a.mask.empty() && InSubnet(t, a)) return true;
  }
  return false;
}

TypedAddressCheck CheckTypedAddress(const std::array<std::wstring, 4>& fields,
                                    const std::vector<LocalAdapter>& adapters) {
  TypedAddressCheck out;
  const bool blank = std::all_of(fields.begin(), fields.end(), [](const auto& f) { return f.empty(); });
  if (blank) {
    out.message = kWrongAddress;
    return out;
  }
  std::array<std::uint8_t, 4> t{};
  std::wstring text;
  for (std::size_t i = 0; i < 4; ++i) {
    unsigned value = 0;
    bool digits = !fields[i].empty();
    for (wchar_t c : fields[i]) {
      // Capping at each step keeps the value from overflowing however many digits there are: "999"
      // goes 9, 99, 255.
      if (c < L'0' || c > L'9') digits = false;
      else value = std::min(value * 10 + static_cast<unsigned>(c - L'0'), 255u);
    }
    if (!digits) {  // an empty field would make "192.168..5"
      out.message = kWrongAddress;
      out.clearFields = true;
      return out;
    }
    t[i] = static_cast<std::uint8_t>(value);
    // The text is rebuilt from the numbers, so "001" becomes "1". The comparisons below, with the
    // fixed addresses and the adapters' own, need this plain form.
    text += (i ? L"." : L"") + std::to_wstring(value);
  }
  std::uint32_t parsed = 0;
  if (!platform::ParseIPv4(platform::ToUtf8(text), &parsed) || text == L"0.0.0.0" ||
      text == L"127.0.0.1") {
    out.message = kWrongAddress;
    out.clearFields = true;
    return out;
  }
  const bool inNetwork = std::any_of(adapters.begin(), adapters.end(), [&](const LocalAdapter& a) {
    return a.address != text && InSubnet(t, a);
  });
  if (!inNetwork) {
    out.message = kOutsideNetwork;
    out.clearFields = true;
    return out;
  }
  out.address = text;
  return out;
}

}  // namespace recordwindow
