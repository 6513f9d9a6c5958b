/*
 * Turns the moov of a fragmented MP4 into one for a plain file, and reads a movie's length from
 * its mvhd. IndexBuilder walks the atoms down to each track's sample table, copies what it need
 * not touch and writes new chunk tables from the sample runs in FragmentLayout. A tkhd selects the
 * runs for the tables after it in the same trak, so the order of atoms matters. A mismatch gives
 * no index at all rather than a partial one.
 */
#include "media/FinalIndex.h"

#include <glog/logging.h>

#include "faststart/Atoms.h"

namespace recording {
namespace {

using namespace mp4;

using Bytes = std::vector<uint8_t>;

void AppendBe32(Bytes* out, uint32_t v) {
  uint8_t b[4];
  PutBe32(b, v);
  out->insert(out->end(), b, b + 4);
}

void AppendBe64(Bytes* out, uint64_t v) {
  uint8_t b[8];
  PutBe64(b, v);
  out->insert(out->end(), b, b + 8);
}

// An atom of `type` around `payload`.
void AppendAtom(Bytes* out, uint32_t type, const Bytes& payload) {
  // The size counts the 8-byte header too, so a payload of 12 bytes gives 20.
  AppendBe32(out, uint32_t(payload.size() + 8));
  AppendBe32(out, type);
  out->insert(out->end(), payload.begin(), payload.end());
}

// Keeps references to moov and layout, so both must outlive the builder. It serves one Build, as
// tracksSeen_ is not reset.
class IndexBuilder {
 public:
  IndexBuilder(const Bytes& moov, const FragmentLayout& layout, int64_t shift)
      : moov_(moov), layout_(layout), shift_(shift) {}

  std::optional<Bytes> Build() {
    Atom top;
    if (!ParseAtom(moov_.data(), 0, moov_.size(), &top) || top.type != Tag("moov")) return {};
    Bytes payload;
    if (!Children(top.Payload(), top.End(), 0, &payload)) return {};
    if (tracksSeen_ != layout_.tracks.size()) {
      LOG(WARNING) << "final index: the fragments hold tracks the index does not";
      return {};
    }
    Bytes out;
    AppendAtom(&out, Tag("moov"), payload);
    return out;
  }

 private:
  // Copies the children of [begin, end), rebuilding those on the way to the chunk tables.
  // Depth 0 is moov's payload, 1 trak's, 2 mdia's, 3 minf's, 4 stbl's.
  bool Children(uint64_t begin, uint64_t end, int depth, Bytes* out) {
    static const uint32_t kPath[] = {Tag("trak"), Tag("mdia"), Tag("minf"), Tag("stbl")};
    for (uint64_t at = begin; at < end;) {
      Atom atom;
      if (!ParseAtom(moov_.data(), at, end, &atom)) return false;
      at = atom.End();
      if (depth == 0 && atom.type == Tag("mvex")) continue;  // no fragments any more
      if (depth == 1 && atom.type == Tag("tkhd") && !ReadTrackId(atom)) return false;
      // The depth is tested first because kPath has only four entries. The children are collected
      // in inner before the atom is written, since rebuilt tables may change its size.
      if (depth < 4 && atom.type == kPath[depth]) {
        // Forgets the previous track's runs, so a trak whose stsz comes before any tkhd fails in
        // SameSizes instead of being checked against another track.
        if (depth == 0) track_ = nullptr;
        Bytes inner;
        if (!Children(atom.Payload(), atom.End(), depth + 1, &inner)) return false;
        AppendAtom(out, atom.type, inner);
        continue;
      }
      if (depth == 4 && atom.type == Tag("stsz")) {
        if (!SameSizes(atom)) return false;
      } else if (depth == 4 && atom.type == Tag("stsc")) {
        AppendChunkMap(out);
        continue;
      } else if (depth == 4 && (atom.type == Tag("stco") || atom.type == Tag("co64"))) {
        if (!AppendChunkOffsets(out)) return false;
        continue;
      }
      out->insert(out->end(), moov_.begin() + int64_t(atom.offset), moov_.begin() + int64_t(atom.End()));
    }
    return true;
  }

  bool ReadTrackId(const Atom& tkhd) {
    const uint64_t length = tkhd.size - tkhd.header;
    const uint8_t* p = moov_.data() + tkhd.Payload();
    if (length < 4) return false;
    const uint64_t at = p[0] == 1 ? 20 : 12;  // after the creation and modification times
    if (length < at + 4) return false;
    const auto found = layout_.tracks.find(Be32(p + at));
    // A track without fragments is no error: it gets the empty list, so its stsz must count 0
    // samples and its chunk tables come out empty.
    track_ = found == layout_.tracks.end() ? &empty_ : &found->second;
    if (found != layout_.tracks.end()) ++tracksSeen_;
    return true;
  }

  bool SameSizes(const Atom& stsz) {
    if (!track_) return false;
    const uint64_t length = stsz.size - stsz.header;
    const uint8_t* p = moov_.data() + stsz.Payload();
    if (length < 12) return false;
    const uint32_t fixed = Be32(p + 4);
    const uint64_t count = Be32(p + 8);
    // Bounds the reads of the size list below: a length of 20 has room for 2 sizes. A fixed size
    // has no list, so its count is not limited here.
    if (fixed == 0 && count > (length - 12) / 4) return false;
    uint64_t i = 0;
    for (const SampleRun& run : *track_) {
      for (const uint32_t size : run.sizes) {
        if (i >= count || size != (fixed ? fixed : Be32(p + 12 + 4 * i))) {
          LOG(WARNING) << "final index: sample " << i << " differs from the fragments";
          return false;
        }
        ++i;
      }
    }
    if (i != count) LOG(WARNING) << "final index: " << count << " samples indexed, " << i << " stored";
    return i == count;
  }

  // Runs of equal length share one entry: first chunk, samples per chunk, description 1.
  void AppendChunkMap(Bytes* out) {
    Bytes payload;
    AppendBe32(&payload, 0);  // version, flags
    AppendBe32(&payload, 0);  // entry count, set below
    uint32_t entries = 0;
    uint64_t last = 0;
    uint32_t chunk = 1;
    for (const SampleRun& run : track_ ? *track_ : empty_) {
      // Runs of 5, 5 and 3 samples give two entries, chunk 1 with 5 and chunk 3 with 3: an entry
      // holds until the next one's first chunk.
      if (run.sizes.size() != last) {
        AppendBe32(&payload, chunk);
        AppendBe32(&payload, uint32_t(run.sizes.size()));
        AppendBe32(&payload, 1);
        ++entries;
        last = run.sizes.size();
      }
      ++chunk;
    }
    PutBe32(payload.data() + 4, entries);
    AppendAtom(out, Tag("stsc"), payload);
  }

  bool AppendChunkOffsets(Bytes* out) {
    const std::vector<SampleRun>& runs = track_ ? *track_ : empty_;
    bool wide = false;
    for (const SampleRun& run : runs) {
      // Signed, because the shift may be negative: offset 5000 with shift -1000 becomes 4000, and
      // a result below 0 is refused. One offset over 4294967295 makes the whole table co64, since
      // a table has a single entry width.
      const int64_t moved = int64_t(run.offset) + shift_;
      if (moved < 0) return false;
      wide = wide || uint64_t(moved) > UINT32_MAX;
    }
    Bytes payload;
    AppendBe32(&payload, 0);
    AppendBe32(&payload, uint32_t(runs.size()));
    for (const SampleRun& run : runs) {
      const uint64_t moved = uint64_t(int64_t(run.offset) + shift_);
      if (wide) AppendBe64(&payload, moved);
      else AppendBe32(&payload, uint32_t(moved));
    }
    AppendAtom(out, wide ? Tag("co64") : Tag("stco"), payload);
    return true;
  }

  const Bytes& moov_;
  const FragmentLayout& layout_;
  const int64_t shift_;
  const std::vector<SampleRun>* track_ = nullptr;  // of the trak being copied
  const std::vector<SampleRun> empty_;
  std::size_t tracksSeen_ = 0;
};

}  // namespace

std::optional<std::vector<uint8_t>> BuildFinalIndex(const std::vector<uint8_t>& moov,
                                                    const FragmentLayout& layout, int64_t shift) {
  return IndexBuilder(moov, layout, shift).Build();
}

// A result of 0 stands for a missing or damaged mvhd as well as for a length of zero, so callers
// cannot tell them apart.
double MovieSeconds(const std::vector<uint8_t>& moov) {
  Atom top;
  if (!ParseAtom(moov.data(), 0, moov.size(), &top) || top.type != Tag("moov")) return 0;
  for (uint64_t at = top.Payload(); at < top.End();) {
    Atom atom;
    if (!ParseAtom(moov.data(), at, top.End(), &atom)) return 0;
    at = atom.End();
    if (atom.type != Tag("mvhd")) continue;
    const uint8_t* p = moov.data() + atom.Payload();
    const uint64_t length = atom.size - atom.header;
    const bool v1 = length > 0 && p[0] == 1;
    if (length < (v1 ? 32u : 20u)) return 0;
    // Version 1 has 64-bit times, which moves the time scale from byte 12 to 20 and widens the
    // duration. 2500 units at scale 1000 give 2.5 seconds.
    const uint32_t scale = Be32(p + (v1 ? 20 : 12));
    const uint64_t duration = v1 ? Be64(p + 24) : Be32(p + 16);
    return scale ? double(duration) / scale : 0;
  }
  return 0;
}

}  // namespace recording
