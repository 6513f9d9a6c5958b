#include "faststart/FastStartRewrite.h"

#include <glog/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "faststart/Atoms.h"
#include "platform/files.h"
#include "platform/open_file.h"

namespace {

using namespace mp4;

constexpr uint64_t kCopyStep = 33554432;  // 32 MiB: the step hook's granularity
constexpr std::size_t kBufferBytes = 1 << 20;
// An index larger than this is refused rather than read into memory.
constexpr uint64_t kMoovMax = uint64_t(1) << 31;

void LogIoError(const std::string& path) {
  LOG(WARNING) << "FastStartRewrite: " << path << ": " << std::strerror(errno);
}

class OffsetPatcher {
 public:
  OffsetPatcher(uint64_t insertAt, uint64_t shift) : insertAt_(insertAt), shift_(shift) {}

  // Walks moov → trak → mdia → minf → stbl and patches stco/co64. False on broken atoms or
  // an offset that no longer fits.
  bool overflowed() const { return overflowed_; }

  bool Patch(uint8_t* data, uint64_t begin, uint64_t end, int depth = 0) {
    static const uint32_t kPath[] = {Tag("trak"), Tag("mdia"), Tag("minf"), Tag("stbl")};
    for (uint64_t at = begin; at < end;) {
      Atom atom;
      if (!ParseAtom(data, at, end, &atom)) return false;
      const uint64_t payload = atom.Payload();
      const uint64_t payloadEnd = atom.End();
      if (depth < 4 && atom.type == kPath[depth]) {
        if (!Patch(data, payload, payloadEnd, depth + 1)) return false;
      } else if (depth == 4 && (atom.type == Tag("stco") || atom.type == Tag("co64"))) {
        if (!PatchTable(data, payload, payloadEnd, atom.type == Tag("co64"))) return false;
      }
      at = payloadEnd;
    }
    return true;
  }

 private:
  bool PatchTable(uint8_t* data, uint64_t payload, uint64_t end, bool wide) {
    if (end - payload < 8) return false;  // version, flags, entry count
    const uint64_t count = Be32(data + payload + 4);
    const uint64_t width = wide ? 8 : 4;
    if (count > (end - payload - 8) / width) return false;
    uint8_t* entry = data + payload + 8;
    for (uint64_t i = 0; i < count; ++i, entry += width) {
      const uint64_t offset = wide ? Be64(entry) : Be32(entry);
      if (offset < insertAt_) continue;  // before the index's new place: does not move
      if (wide) {
        if (offset > UINT64_MAX - shift_) return false;
        PutBe64(entry, offset + shift_);
      } else {
        if (offset + shift_ > UINT32_MAX) {
          LOG(WARNING) << "FastStartRewrite: a chunk offset would pass 4 GiB";
          overflowed_ = true;
          return false;
        }
        PutBe32(entry, uint32_t(offset + shift_));
      }
    }
    return true;
  }

  uint64_t insertAt_;
  uint64_t shift_;
  bool overflowed_ = false;
};

bool IsKnownTopLevel(uint32_t type) {
  static const uint32_t kTypes[] = {Tag("ftyp"), Tag("free"), Tag("junk"), Tag("mdat"),
                                    Tag("moov"), Tag("pnot"), Tag("skip"), Tag("wide"),
                                    Tag("PICT"), Tag("uuid")};
  return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

// What a copy tells its hook: the bytes copied so far of the whole.
struct Progress {
  const CopyStep* step = nullptr;
  uint64_t copied = 0;
  uint64_t total = 0;
  bool stopped = false;

  bool Advance(uint64_t bytes) {
    copied += bytes;
    if (step && *step && !(*step)(copied, total)) stopped = true;
    return !stopped;
  }
};

// Copies `length` bytes at `from` of `in` to `to` of `out`: in the kernel when they keep their
// offset, else through `buffer`. Bytes that the kernel's copy moves are written to the disk a
// quarter slower than the same bytes written from a buffer (ext4, a 1 GB video moved by its
// index).
bool CopyPiece(const platform::OpenFile& in, platform::OpenFile& out, uint64_t from, uint64_t to,
               uint64_t length, std::vector<uint8_t>* buffer) {
  if (from == to) return platform::CopyFileRange(in, from, out, to, length);
  for (uint64_t done = 0; done < length;) {
    const std::size_t piece = static_cast<std::size_t>(std::min<uint64_t>(buffer->size(), length - done));
    if (in.ReadAt(from + done, buffer->data(), piece) != piece ||
        out.WriteAt(to + done, buffer->data(), piece) != piece) {
      return false;
    }
    done += piece;
  }
  return true;
}

// Copies [begin, end) of `in` to the same length at `outAt` of `out`, in steps of at most
// 32 MiB, telling `progress` after each.
bool CopyRange(const platform::OpenFile& in, platform::OpenFile& out, uint64_t begin, uint64_t end,
               uint64_t outAt, const std::string& inPath, const std::string& outPath,
               Progress* progress = nullptr) {
  std::vector<uint8_t> buffer(outAt == begin ? 0 : kBufferBytes);
  for (uint64_t at = begin; at < end;) {
    const uint64_t step = std::min(kCopyStep, end - at);
    if (!CopyPiece(in, out, at, outAt + (at - begin), step, &buffer)) {
      LogIoError(inPath + " → " + outPath);
      return false;
    }
    // The disk writes while the next step copies: the one sync at the end waits for less.
    out.StartWriteBack(outAt + (at - begin), step);
    at += step;
    if (progress && !progress->Advance(step)) return false;
  }
  return true;
}

// Makes the output durable once, at its end: it may replace the original.
bool Finish(platform::OpenFile& out, const std::string& output) {
  if (!out.Sync()) {
    LogIoError(output);
    return false;
  }
  out.Close();
  return true;
}

bool OpenOutput(const std::string& output, platform::OpenFile* out) {
  platform::OpenOptions options;
  options.access = platform::FileAccess::Write;
  options.creation = platform::FileCreation::CreateOrTruncate;
  if (out->Open(output, options)) return true;
  LogIoError(output);
  return false;
}

bool OpenSized(const std::string& input, platform::OpenFile* in, uint64_t* size) {
  platform::OpenOptions options;
  options.pattern = platform::AccessPattern::Sequential;
  const std::optional<platform::FileStatus> status = in->Open(input, options) ? in->Status() : std::nullopt;
  if (!status) {
    LogIoError(input);
    return false;
  }
  *size = status->size;
  return true;
}

CopyResult Rewrite(const std::string& input, const std::string& output, const CopyStep& step,
                   bool* wroteOutput) {
  platform::OpenFile in;
  uint64_t fileSize = 0;
  if (!OpenSized(input, &in, &fileSize)) return CopyResult::Failed;

  // Top-level scan: sizes are checked against the file, so a hostile size cannot move us
  // outside it.
  uint64_t insertAt = 0;  // just after the first ftyp; the start when there is none
  bool haveFtyp = false;
  Atom last;
  bool haveLast = false;
  for (uint64_t at = 0; at < fileSize;) {
    uint8_t head[16];
    const uint64_t avail = std::min<uint64_t>(16, fileSize - at);
    if (avail < 8 || in.ReadAt(at, head, avail) != avail) {
      LOG(INFO) << "FastStartRewrite: " << input << ": trailing bytes after the last atom";
      return CopyResult::Failed;
    }
    if (!IsKnownTopLevel(Be32(head + 4))) break;  // not a layout this rewrite knows: leave it
    Atom atom;
    if (!ParseHeader(head, avail, fileSize - at, &atom)) {
      LOG(INFO) << "FastStartRewrite: " << input << ": bad atom size at " << at;
      return CopyResult::Failed;
    }
    atom.offset = at;
    if (atom.type == Tag("ftyp") && !haveFtyp) {
      haveFtyp = true;
      insertAt = at + atom.size;
    }
    last = atom;
    haveLast = true;
    at += atom.size;
  }
  if (!haveLast || last.type != Tag("moov") || last.offset + last.size != fileSize) {
    return CopyResult::AlreadyFastStart;  // the index does not end the file: nothing to do
  }
  if (last.size < 16 || last.size > kMoovMax) {
    LOG(INFO) << "FastStartRewrite: " << input << ": bad moov size " << last.size;
    return CopyResult::Failed;
  }

  std::vector<uint8_t> moov(last.size);
  if (in.ReadAt(last.offset, moov.data(), moov.size()) != moov.size()) {
    LogIoError(input);
    return CopyResult::Failed;
  }
  Atom first;
  if (ParseAtom(moov.data(), last.header, moov.size(), &first) && first.type == Tag("cmov")) {
    LOG(INFO) << "this utility does not support compressed moov atoms yet\n";
    return CopyResult::Failed;
  }
  // Size 0 ("to the end of the file") is only true where the index was: it gets its size.
  if (Be32(moov.data()) == 0) PutBe32(moov.data(), uint32_t(last.size));
  OffsetPatcher patcher(insertAt, last.size);
  if (!patcher.Patch(moov.data(), last.header, moov.size())) {
    if (patcher.overflowed()) return CopyResult::OffsetTooLarge;
    LOG(INFO) << "FastStartRewrite: " << input << ": broken index, left as it is";
    return CopyResult::Failed;
  }

  platform::OpenFile out;
  if (!OpenOutput(output, &out)) return CopyResult::Failed;
  *wroteOutput = true;
  Progress progress{&step, 0, fileSize};
  if (!CopyRange(in, out, 0, insertAt, 0, input, output) ||
      out.WriteAt(insertAt, moov.data(), moov.size()) != moov.size()) {
    LogIoError(output);
    return CopyResult::Failed;
  }
  if (!progress.Advance(insertAt + moov.size())) return CopyResult::Stopped;
  if (!CopyRange(in, out, insertAt, last.offset, insertAt + moov.size(), input, output, &progress)) {
    return progress.stopped ? CopyResult::Stopped : CopyResult::Failed;
  }
  return Finish(out, output) ? CopyResult::Written : CopyResult::Failed;
}

}  // namespace

namespace {

bool DistinctPaths(const std::string& input, const std::string& output) {
  if (input.empty() || output.empty()) return false;
  if (input == output) {
    LOG(WARNING) << "input and output files need to be different";
    return false;
  }
  return true;
}

}  // namespace

CopyResult FastStartRewriteWithSteps(const std::string& input, const std::string& output,
                                     const CopyStep& step) {
  if (!DistinctPaths(input, output)) return CopyResult::Failed;
  bool wroteOutput = false;
  const CopyResult result = Rewrite(input, output, step, &wroteOutput);
  if (result != CopyResult::Written && wroteOutput) std::remove(output.c_str());
  return result;
}

int FastStartRewrite(const std::string& input, const std::string& output) {
  switch (FastStartRewriteWithSteps(input, output, {})) {
    case CopyResult::Written:
    case CopyResult::AlreadyFastStart:
      return 0;
    default:
      return -1;
  }
}

CopyResult CopyFileWithSteps(const std::string& input, const std::string& output,
                             const CopyStep& step) {
  if (!DistinctPaths(input, output)) return CopyResult::Failed;
  platform::OpenFile in, out;
  uint64_t size = 0;
  if (!OpenSized(input, &in, &size) || !OpenOutput(output, &out)) return CopyResult::Failed;
  Progress progress{&step, 0, size};
  CopyResult result = CopyResult::Written;
  if (!CopyRange(in, out, 0, size, 0, input, output, &progress)) {
    result = progress.stopped ? CopyResult::Stopped : CopyResult::Failed;
  } else if (!Finish(out, output)) {
    result = CopyResult::Failed;
  }
  if (result != CopyResult::Written) {
    out.Close();
    std::remove(output.c_str());
  }
  return result;
}

int FastStartReplace(const std::string& path) {
  const std::string temp = path + "tmp";
  std::remove(temp.c_str());  // a leftover of an earlier crash must not pass for our copy
  if (FastStartRewrite(path, temp) != 0) return -1;
  FILE* copy = std::fopen(temp.c_str(), "rb");
  if (!copy) return 0;  // nothing had to be done
  std::fclose(copy);
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    LogIoError(path);
    std::remove(temp.c_str());
    return -1;
  }
  return 0;
}
