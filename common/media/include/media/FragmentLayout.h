// Where the samples of a recording written as MP4 fragments lie: the file starts with ftyp,
// a moov without samples (its mvex says fragments follow) and room kept for the final index,
// then pairs of moof (the fragment's sample tables) and mdat (its samples).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace platform {
class OpenFile;
}

namespace recording {

// One run of a track's samples, stored one after the other.
struct SampleRun {
  uint64_t offset = 0;          // of the first sample's data in the file
  std::vector<uint32_t> sizes;  // each sample's size, in order
};

struct FragmentLayout {
  uint64_t firstFragment = 0;  // where the first moof starts: ftyp, moov and the room end here
  uint64_t end = 0;            // end of the last whole fragment; anything after it is not used
  std::vector<uint64_t> fragmentHeaders;  // offsets of the moof atoms before `end`
  std::map<uint32_t, std::vector<SampleRun>> tracks;  // by track id, in file order
  uint64_t samples = 0;
};

enum class Mp4Shape {
  Fragmented,  // moov with mvex first: a recording still in fragments
  Regular,     // a moov with its samples before the media data: finished
  Unknown,     // neither (empty, cut before its moov, not MP4)
};

// Reads the top-level atoms and every fragment's moof. A fragment whose moof or mdat is cut
// short, or whose samples lie outside its mdat, ends the layout there.
Mp4Shape ScanMp4(const platform::OpenFile& file, uint64_t size, FragmentLayout* layout);

}  // namespace recording
