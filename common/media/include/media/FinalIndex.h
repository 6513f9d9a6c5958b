// The index (moov) of a finished recording whose samples stay where the fragments put them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "media/FragmentLayout.h"

namespace recording {

// `moov` is the regular index a muxer made for the same samples (their times, sizes, key
// frames, edit lists and sample descriptions); its chunk tables (stsc, stco/co64) are replaced
// by one chunk per run of `layout`, each offset moved by `shift` (for a copy that moves the
// media data). Nothing when the atoms are broken or the index's samples are not the layout's.
std::optional<std::vector<uint8_t>> BuildFinalIndex(const std::vector<uint8_t>& moov,
                                                    const FragmentLayout& layout, int64_t shift);

// The movie's length in seconds from its mvhd; 0 when there is none.
double MovieSeconds(const std::vector<uint8_t>& moov);

}  // namespace recording
