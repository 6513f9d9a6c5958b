/*
 * Walks the top-level atoms of an MP4 file and works out where the samples of each track lie in
 * its fragments. ScanMp4 needs the moov first: its mvex marks the file as fragmented and gives
 * default sample sizes. Each moof is then taken together with the mdat right behind it, and
 * ReadMoof turns its truns into runs of an offset and sample sizes. A fragment joins the layout
 * only once it has parsed completely, so a file that was cut short yields the fragments before the
 * damage.
 */
#include "media/FragmentLayout.h"

#include <glog/logging.h>

#include <algorithm>
#include <optional>

#include "faststart/Atoms.h"
#include "platform/open_file.h"

namespace recording {
namespace {

using namespace mp4;

constexpr uint64_t kMaxHeaderAtom = uint64_t(64) << 20;  // a moov or moof is read into memory
constexpr uint64_t kMaxRunSamples = 1 << 20;

// Per-track defaults of the moov's mvex/trex.
struct TrackDefaults {
  // Used for samples whose size is given neither by the trun nor by the tfhd.
  uint32_t sampleSize = 0;
};

bool ReadAtomHeader(const platform::OpenFile& file, uint64_t at, uint64_t size, Atom* atom) {
  uint8_t head[16];
  // Near the end of the file fewer than 16 bytes may be left, which can still hold a short header.
  const uint64_t avail = std::min<uint64_t>(16, size - at);
  if (file.ReadAt(at, head, avail) != avail) return false;
  atom->offset = at;
  return ParseHeader(head, avail, size - at, atom);
}

bool ReadWhole(const platform::OpenFile& file, const Atom& atom, std::vector<uint8_t>* data) {
  // Checked before the resize, so a damaged size field cannot ask for a huge buffer.
  if (atom.size > kMaxHeaderAtom) return false;
  data->resize(atom.size);
  return file.ReadAt(atom.offset, data->data(), data->size()) == data->size();
}

// Children of [begin, end) of `data` with the type `type`.
template <typename Fn>
bool ForEachChild(const std::vector<uint8_t>& data, uint64_t begin, uint64_t end, Fn fn) {
  // Each child goes to `fn` whatever its type. A false from `fn` ends the walk and fails it, so
  // callbacks return true for atoms they merely skip. An empty range succeeds.
  for (uint64_t at = begin; at < end;) {
    Atom atom;
    if (!ParseAtom(data.data(), at, end, &atom)) return false;
    if (!fn(atom)) return false;
    at = atom.End();
  }
  return true;
}

// mvex present, and its trex defaults.
bool ReadMoov(const std::vector<uint8_t>& moov, const Atom& top, bool* hasMvex,
              std::map<uint32_t, TrackDefaults>* defaults) {
  *hasMvex = false;
  return ForEachChild(moov, top.header, moov.size(), [&](const Atom& child) {
    if (child.type != Tag("mvex")) return true;
    *hasMvex = true;
    return ForEachChild(moov, child.Payload(), child.End(), [&](const Atom& trex) {
      if (trex.type != Tag("trex")) return true;
      // Six 32-bit fields; the track id at 4 and the default size at 16 are read below.
      if (trex.size - trex.header < 24) return false;
      const uint8_t* p = moov.data() + trex.Payload();
      (*defaults)[Be32(p + 4)].sampleSize = Be32(p + 16);
      return true;
    });
  });
}

// The runs of one moof at `moofAt`; false when it is broken or its samples leave the mdat
// [dataBegin, dataEnd).
bool ReadMoof(const std::vector<uint8_t>& moof, uint64_t moofAt, uint64_t dataBegin, uint64_t dataEnd,
              const std::map<uint32_t, TrackDefaults>& defaults,
              std::map<uint32_t, std::vector<SampleRun>>* runs, uint64_t* samples) {
  // End of the sample data placed so far, where a later traf without a base of its own begins.
  uint64_t previousTrafEnd = moofAt;
  bool firstTraf = true;
  return ForEachChild(moof, 8, moof.size(), [&](const Atom& traf) {
    if (traf.type != Tag("traf")) return true;
    uint32_t trackId = 0, tfhdFlags = 0, defaultSize = 0;
    uint64_t base = 0;
    bool haveTfhd = false;
    uint64_t next = 0;  // where a trun without its own offset starts
    const bool ok = ForEachChild(moof, traf.Payload(), traf.End(), [&](const Atom& box) {
      const uint8_t* p = moof.data() + box.Payload();
      const uint64_t length = box.size - box.header;
      if (box.type == Tag("tfhd")) {
        if (length < 8) return false;
        tfhdFlags = Be32(p) & 0xffffff;
        trackId = Be32(p + 4);
        const auto found = defaults.find(trackId);
        // A track the moov did not declare in a trex makes the whole fragment broken.
        if (found == defaults.end()) return false;
        defaultSize = found->second.sampleSize;
        // Optional fields by flag: base offset (8), description index, duration, size (4 each).
        const uint64_t need = 8 + ((tfhdFlags & 0x1) ? 8 : 0) + ((tfhdFlags & 0x2) ? 4 : 0) +
                              ((tfhdFlags & 0x8) ? 4 : 0) + ((tfhdFlags & 0x10) ? 4 : 0);
        // One check covers all the optional fields. With flags 0x11, need is 8 + 8 + 4 = 20: the
        // base is read at 8 and the default size at 16.
        if (length < need) return false;
        uint64_t at = 8;
        std::optional<uint64_t> explicitBase;
        if (tfhdFlags & 0x1) {
          explicitBase = Be64(p + at);
          at += 8;
        }
        at += ((tfhdFlags & 0x2) ? 4 : 0) + ((tfhdFlags & 0x8) ? 4 : 0);
        if (tfhdFlags & 0x10) defaultSize = Be32(p + at);
        // An explicit base wins; otherwise the moof's start counts for the first traf or when flag
        // 0x20000 asks for it, and the end of the previous data for the rest.
        base = explicitBase                 ? *explicitBase
               : (tfhdFlags & 0x20000) || firstTraf ? moofAt
                                                    : previousTrafEnd;
        next = base;
        haveTfhd = true;
        return true;
      }
      if (box.type != Tag("trun")) return true;
      // The track, base and default size come from the tfhd, so it has to precede the truns.
      if (!haveTfhd || length < 8) return false;
      const uint32_t flags = Be32(p) & 0xffffff;
      const uint64_t count = Be32(p + 4);
      uint64_t at = 8;
      SampleRun run;
      run.offset = next;
      if (flags & 0x1) {
        if (at + 4 > length) return false;
        // The offset is signed and may point back before the base; the range check below refuses a
        // run that starts outside the mdat.
        run.offset = base + int64_t(int32_t(Be32(p + at)));
        at += 4;
      }
      if (flags & 0x4) at += 4;
      // Flags 0x100 to 0x800 each add a 4-byte field per sample. With flags 0x301 the table starts
      // at 12 and each entry takes 8 bytes, so the size of sample 2 is at 12 + 16 + 4 = 32.
      const uint64_t perSample = 4 * (((flags >> 8) & 1) + ((flags >> 9) & 1) + ((flags >> 10) & 1) +
                                      ((flags >> 11) & 1));
      // Each sample takes its fields from the trun, or (none there) at least one byte of mdat.
      if (at > length || count > kMaxRunSamples ||
          (perSample > 0 && count > (length - at) / perSample)) {
        return false;
      }
      run.sizes.reserve(count);
      // Cannot overflow: at most 2^20 samples of less than 2^32 bytes each.
      uint64_t bytes = 0;
      for (uint64_t i = 0; i < count; ++i) {
        const uint64_t field = at + i * perSample + ((flags & 0x100) ? 4 : 0);
        const uint32_t size = (flags & 0x200) ? Be32(p + field) : defaultSize;
        run.sizes.push_back(size);
        bytes += size;
      }
      // The offset is bounded first, so dataEnd - run.offset cannot wrap. An empty run may sit
      // right at dataEnd.
      if (run.offset < dataBegin || run.offset > dataEnd || bytes > dataEnd - run.offset) return false;
      // A following trun without its own offset continues here.
      next = run.offset + bytes;
      previousTrafEnd = next;
      *samples += count;
      if (count > 0) (*runs)[trackId].push_back(std::move(run));
      return true;
    });
    firstTraf = false;
    return ok && haveTfhd;
  });
}

}  // namespace

Mp4Shape ScanMp4(const platform::OpenFile& file, uint64_t size, FragmentLayout* layout) {
  *layout = FragmentLayout{};
  std::map<uint32_t, TrackDefaults> defaults;
  bool sawMoov = false, fragmented = false;
  std::vector<uint8_t> buffer;
  for (uint64_t at = 0; at < size;) {
    Atom atom;
    if (!ReadAtomHeader(file, at, size, &atom)) break;  // cut short: the layout ends here
    if (atom.type == Tag("moov") && !sawMoov) {
      sawMoov = true;
      // A later moov is stepped over like other atoms, so the defaults come from the first one.
      if (!ReadWhole(file, atom, &buffer) || !ReadMoov(buffer, atom, &fragmented, &defaults)) {
        return Mp4Shape::Unknown;
      }
      if (!fragmented) return Mp4Shape::Regular;
    } else if (atom.type == Tag("mdat") && !sawMoov) {
      return Mp4Shape::Unknown;  // media data before any index: not one of ours
    } else if (atom.type == Tag("moof")) {
      if (!fragmented) return Mp4Shape::Unknown;
      Atom mdat;
      if (!ReadWhole(file, atom, &buffer) ||
          !ReadAtomHeader(file, atom.End(), size, &mdat) || mdat.type != Tag("mdat")) {
        break;
      }
      // Collected apart from the layout, so a fragment that breaks halfway leaves nothing of
      // itself there.
      std::map<uint32_t, std::vector<SampleRun>> runs;
      uint64_t samples = 0;
      if (!ReadMoof(buffer, atom.offset, mdat.Payload(), mdat.End(), defaults, &runs, &samples)) {
        LOG(INFO) << "fragment at " << atom.offset << " is broken; the recording ends before it";
        break;
      }
      if (layout->fragmentHeaders.empty()) layout->firstFragment = atom.offset;
      layout->fragmentHeaders.push_back(atom.offset);
      for (auto& [track, list] : runs) {
        auto& all = layout->tracks[track];
        for (auto& run : list) all.push_back(std::move(run));
      }
      layout->samples += samples;
      layout->end = mdat.End();
      // Steps over the moof and its mdat together.
      at = mdat.End();
      continue;
    } else if (atom.type == Tag("mfra")) {
      break;  // the fragments' random-access index closes the file
    }
    // Moves along with each atom before the first moof, so without fragments it ends up where the
    // first one would start.
    if (layout->fragmentHeaders.empty()) layout->firstFragment = atom.End();
    at = atom.End();
  }
  if (!sawMoov || !fragmented) return Mp4Shape::Unknown;
  // Without fragments the usable part ends after the header atoms.
  if (layout->fragmentHeaders.empty()) layout->end = layout->firstFragment;
  return Mp4Shape::Fragmented;
}

}  // namespace recording
