// The plan of a finish in place, kept in the recording's marker while it is applied, so that
// a finish cut short by a crash is completed at the next start: `head` (ftyp, moov and a free
// atom up to the first fragment) written at 0, the atoms at `freed` (the fragments' moof)
// retyped `free`, the file cut to `length`. Applying it twice gives the same file.
//
// A plan may also collapse the unused room: once the file is cut to `length`, `collapsed` bytes
// at `collapseAt` are taken out of it (the file system moves the media down, no copy), and
// `head` holds offsets that point where the media is then. Where the file system refuses,
// `uncollapsedHead` (the head for the media where it lay) is written instead. The file's size
// tells a collapse done (`length` − `collapsed`) from one still to do (`length` or more).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class OpenFile;
}

namespace recording {

struct FinishPlan {
  std::vector<uint8_t> head;
  std::vector<uint64_t> freed;
  uint64_t length = 0;
  uint64_t collapseAt = 0;
  uint64_t collapsed = 0;  // 0: the room stays
  std::vector<uint8_t> uncollapsedHead;
};

// The marker's text for a plan (checksummed), and back; nothing for any other text.
std::string EncodePlan(const FinishPlan& plan);
std::optional<FinishPlan> DecodePlan(std::string_view text);

// Writes the plan into the file and syncs it. False (errno set) on a write error, or when the
// file's size is neither before nor after the plan's collapse.
bool ApplyPlan(platform::OpenFile& file, const FinishPlan& plan);

}  // namespace recording
