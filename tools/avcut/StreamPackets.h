// How many packets a whole file gives for one of its streams.
#pragma once

#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
}

namespace avcut {

// The demuxer's index of the stream, after its edit list: a frame wholly past the edit's end
// (a recorder stopped on a busy machine leaves one) is in the sample count but never read.
// The sample count when the demuxer keeps no index. Fewer packets read means a file cut short.
inline int64_t PacketsExpected(AVStream* stream) {
  const int indexed = avformat_index_get_entries_count(stream);
  return indexed > 0 ? indexed : stream->nb_frames;
}

}  // namespace avcut
