// The codec header in front of every frame of the stream. Windows consoles cut exactly 34 bytes
// off each packet body and keep the rest under a header of their own libx264, so the station's
// parameter sets must take exactly those 34 bytes and no frame byte may sit among them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace teacherlink {

inline constexpr std::size_t kParameterSetsSize = 34;

// Annex B extradata holding exactly one SPS and one PPS, made into 34 bytes with 4-byte start
// codes: unchanged when they fit; else the SPS is written again with every field before its
// VUI kept, first without the VUI's timing, then without VUI, and the first of these that
// leaves room is padded by one filler NAL. Nothing when nothing fits or the input is not one
// SPS and one PPS; `why` then says so, for the log.
std::optional<std::vector<std::uint8_t>> ShapeParameterSets(const std::uint8_t* data,
                                                            std::size_t size, std::string* why);

}  // namespace teacherlink
