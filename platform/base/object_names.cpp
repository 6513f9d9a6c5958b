#include "object_names.h"

#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

// FNV-1a: stable across builds and processes, unlike std::hash.
std::uint64_t Fnv1a(const std::string& text) {
  std::uint64_t h = 1469598103934665603ull;
  for (const unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

bool Plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

std::string ObjectFileName(const std::string& name) {
  constexpr std::size_t kMaxLength = 180;  // leaves room for prefixes and suffixes
  std::string out;
  for (const unsigned char c : name) {
    if (Plain(c)) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  if (out.size() > kMaxLength) {
    char hash[20];
    std::snprintf(hash, sizeof hash, "~%016llx", static_cast<unsigned long long>(Fnv1a(name)));
    out.resize(kMaxLength - 17);
    out += hash;
  }
  // "." and ".." as names of their own must not walk the folder tree.
  if (out.empty() || out == "." || out == "..") out = "%" + out;
  return out;
}

}  // namespace platform
