// MP4 fast-start rewrite: copies a file whose index (moov) stands at the end into a file whose
// index stands right after the file-type atom (ftyp), adding the index's size to every chunk
// offset (stco, co64) that points behind it, so a player finds the index first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Writes the rewritten copy of `input` to `output`. Returns 0 when the copy was written, and
// also 0 when nothing had to be done (the last top-level atom is not moov): then no output file
// is created. Returns -1 on any failure (broken or hostile atoms, a compressed index, a chunk
// offset that would pass 4 GiB, an I/O error); a partial output is removed, the input is never
// changed. Paths are UTF-8.
int FastStartRewrite(const std::string& input, const std::string& output);

// Rewrites `path` in place: the copy goes to `path` + "tmp" and is renamed over `path` when it
// was written. Returns 0 when the file is fast-start afterwards (rewritten or already so), -1
// when it was left as it was (still a valid file, index at the end).
int FastStartReplace(const std::string& path);

// Told after every chunk (at most 32 MiB) of a copy with the bytes of the file copied so far
// and its size; returning false stops the copy after that chunk.
using CopyStep = std::function<bool(std::uint64_t copied, std::uint64_t total)>;

enum class CopyResult {
  Written,           // the output holds the whole rewritten or copied file
  AlreadyFastStart,  // nothing to rewrite: no output was made
  Stopped,           // the hook stopped the copy: no output is left
  OffsetTooLarge,    // a chunk offset would pass 4 GiB: no output was made
  Failed,            // broken atoms or an I/O error: no output is left
};

// FastStartRewrite with a step hook; the hook is called only while the media bytes are copied.
CopyResult FastStartRewriteWithSteps(const std::string& input, const std::string& output,
                                     const CopyStep& step);

// Copies `input` to `output` byte for byte in chunks of at most 32 MiB, asking `step` after each
// chunk. Written, Stopped or Failed; a partial output is removed.
CopyResult CopyFileWithSteps(const std::string& input, const std::string& output,
                             const CopyStep& step);
