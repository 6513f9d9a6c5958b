/*
 * Turns a plan for finishing an MP4 file in place into checksummed bytes and back, and carries it
 * out on an open file. The fields have no tags, so EncodePlan and DecodePlan must keep the same
 * order. ApplyPlan judges from the file's size whether the collapse has already happened, so a
 * collapsing plan that was interrupted can be applied again.
 */
#include "media/FinishPlan.h"

#include <cerrno>

#include "faststart/Atoms.h"
#include "platform/open_file.h"

extern "C" {
#include <libavutil/crc.h>
}

namespace recording {
namespace {

constexpr std::string_view kPlanMagic = "TAVIX-FINISH 1\n";
constexpr std::string_view kCollapsingPlanMagic = "TAVIX-FINISH 2\n";  // same magic length

uint32_t Crc(std::string_view data) {
  return av_crc(av_crc_get_table(AV_CRC_32_IEEE_LE), 0, reinterpret_cast<const uint8_t*>(data.data()),
                data.size());
}

void PutU64(std::string* out, uint64_t v) {
  uint8_t b[8];
  mp4::PutBe64(b, v);
  out->append(reinterpret_cast<char*>(b), 8);
}

}  // namespace

std::string EncodePlan(const FinishPlan& plan) {
  std::string out(plan.collapsed > 0 ? kCollapsingPlanMagic : kPlanMagic);
  PutU64(&out, plan.length);
  PutU64(&out, plan.head.size());
  out.append(plan.head.begin(), plan.head.end());
  PutU64(&out, plan.freed.size());
  for (const uint64_t at : plan.freed) PutU64(&out, at);
  if (plan.collapsed > 0) {
    PutU64(&out, plan.collapseAt);
    PutU64(&out, plan.collapsed);
    PutU64(&out, plan.uncollapsedHead.size());
    out.append(plan.uncollapsedHead.begin(), plan.uncollapsedHead.end());
  }
  // The checksum covers all bytes before it, the magic included, and fills 8 bytes like the other
  // numbers.
  PutU64(&out, Crc(out));
  return out;
}

std::optional<FinishPlan> DecodePlan(std::string_view text) {
  const std::string_view magic = text.substr(0, kPlanMagic.size());
  const bool collapsing = magic == kCollapsingPlanMagic;
  // 32 is the four numbers of the smallest plan: length, head size, freed count and checksum.
  if ((magic != kPlanMagic && !collapsing) || text.size() < kPlanMagic.size() + 32) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(text.data());
  const std::size_t end = text.size() - 8;
  if (mp4::Be64(p + end) != Crc(text.substr(0, end))) return {};
  std::size_t at = kPlanMagic.size();
  const auto next = [&](uint64_t* v) {
    if (at + 8 > end) return false;
    *v = mp4::Be64(p + at);
    at += 8;
    return true;
  };
  FinishPlan plan;
  uint64_t headSize = 0, count = 0;
  // Comparing with the bytes left, rather than adding to `at`, keeps a huge size from wrapping
  // around.
  if (!next(&plan.length) || !next(&headSize) || headSize > end - at) return {};
  plan.head.assign(p + at, p + at + headSize);
  at += headSize;
  // With the count bounded here, next() cannot fail in the loop, so its result is ignored there.
  if (!next(&count) || count > (end - at) / 8) return {};
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t v = 0;
    next(&v);
    plan.freed.push_back(v);
  }
  if (collapsing) {
    uint64_t uncollapsedSize = 0;
    // A collapse longer than the file would make length - collapsed wrap in ApplyPlan.
    if (!next(&plan.collapseAt) || !next(&plan.collapsed) || plan.collapsed == 0 ||
        plan.collapsed > plan.length || !next(&uncollapsedSize) || uncollapsedSize > end - at) {
      return {};
    }
    plan.uncollapsedHead.assign(p + at, p + at + uncollapsedSize);
  }
  return plan;
}

namespace {

bool WriteHead(platform::OpenFile& file, const std::vector<uint8_t>& head) {
  return file.WriteAt(0, head.data(), head.size()) == head.size() && file.SyncData();
}

bool FreeFragmentsAndCut(platform::OpenFile& file, const FinishPlan& plan) {
  static const uint8_t kFree[4] = {'f', 'r', 'e', 'e'};
  // The type sits 4 bytes into the atom; the size before it stays, so a reader still steps over
  // the freed atom.
  for (const uint64_t at : plan.freed) {
    if (file.WriteAt(at + 4, kFree, 4) != 4) return false;
  }
  return file.Truncate(plan.length);
}

}  // namespace

bool ApplyPlan(platform::OpenFile& file, const FinishPlan& plan) {
  if (plan.collapsed == 0) {
    return file.WriteAt(0, plan.head.data(), plan.head.size()) == plan.head.size() &&
           FreeFragmentsAndCut(file, plan) && file.SyncData();
  }
  const std::optional<platform::FileStatus> status = file.Status();
  if (!status) return false;
  // With length 1000 and collapsed 400, a size of 1000 or more means the collapse is still to do,
  // and 600 means only the head is left to write. Another size does not fit the plan.
  if (status->size >= plan.length) {
    // Until the collapse the file keeps its old head, so a crash meanwhile finds it undone.
    if (!FreeFragmentsAndCut(file, plan)) return false;
    if (!file.CollapseRange(plan.collapseAt, plan.collapsed)) {
      // These two errors say the range cannot be collapsed here; the file then keeps its full
      // length and gets the head made for that.
      if (errno != EOPNOTSUPP && errno != EINVAL) return false;
      return WriteHead(file, plan.uncollapsedHead);
    }
  } else if (status->size != plan.length - plan.collapsed) {
    errno = EINVAL;
    return false;
  }
  return WriteHead(file, plan.head);
}

}  // namespace recording
