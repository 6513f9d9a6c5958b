// Reading and writing ISO base media (MP4) atoms in memory: big-endian fields and atom
// headers checked against the room their parent leaves.
#pragma once

#include <cstdint>

namespace mp4 {

constexpr uint32_t Tag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) |
         (uint32_t(uint8_t(t[2])) << 8) | uint32_t(uint8_t(t[3]));
}

inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t Be64(const uint8_t* p) { return (uint64_t(Be32(p)) << 32) | Be32(p + 4); }
inline void PutBe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}
inline void PutBe64(uint8_t* p, uint64_t v) {
  PutBe32(p, uint32_t(v >> 32));
  PutBe32(p + 4, uint32_t(v));
}

// One atom: where it starts, its header's length and its whole size.
struct Atom {
  uint32_t type = 0;
  uint64_t offset = 0;  // of the atom's first byte
  uint64_t header = 0;  // 8, or 16 with a 64-bit size
  uint64_t size = 0;    // whole atom, header included

  uint64_t Payload() const { return offset + header; }
  uint64_t End() const { return offset + size; }
};

// Reads an atom's header from `head` (`avail` bytes of it are there); `room` is what is left
// of the parent from the atom's start (size 0 means "to the end of the parent"). False when the
// header or the size is broken.
inline bool ParseHeader(const uint8_t* head, uint64_t avail, uint64_t room, Atom* atom) {
  if (avail < 8 || room < 8) return false;
  atom->type = Be32(head + 4);
  atom->header = 8;
  uint64_t size = Be32(head);
  if (size == 1) {
    if (avail < 16 || room < 16) return false;
    size = Be64(head + 8);
    atom->header = 16;
  } else if (size == 0) {
    size = room;
  }
  if (size < atom->header || size > room) return false;
  atom->size = size;
  return true;
}

// The atom at `offset` of a buffer that ends at `end`.
inline bool ParseAtom(const uint8_t* data, uint64_t offset, uint64_t end, Atom* atom) {
  atom->offset = offset;
  return offset <= end && ParseHeader(data + offset, end - offset, end - offset, atom);
}

}  // namespace mp4
