/*
 * Turns a fragmented MP4 into a regular one with its index in front, either by writing the index
 * into the room before the first fragment or by making a copy and renaming it over the recording.
 * The marker beside the file holds the state: a fixed text while recording, an encoded plan once
 * the file is being changed in place, and no marker when all is done. After an interruption the
 * folders are searched for markers, and each recording has its plan completed or its index rebuilt
 * from the fragments and then takes the normal finishing path.
 */
#include "media/RecordingFinish.h"

#include <glog/logging.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "faststart/Atoms.h"
#include "media/FinalIndex.h"
#include "media/FinishPlan.h"
#include "media/RecordingJournal.h"
#include "media/ShadowIndex.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/open_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace recording {
namespace {

using Bytes = std::vector<uint8_t>;

// Recovery compares the marker with this text byte for byte; with another text, recordings already
// interrupted would no longer be recognised.
constexpr std::string_view kMarkerText = "TAVIX-RECORDING 1\n";
// A finished file keeps at most a quarter of its media's size as empty room.
constexpr uint64_t kMostRoomPerMedia = 4;

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

bool RemoveMarker(const std::string& path) {
  const std::string marker = RecordingMarkerPath(path);
  // A marker that is already gone counts as removed, so finishing can be repeated. The folder is
  // synced so that the removal survives a power loss.
  if (!platform::RemoveFile(marker) && errno != ENOENT) {
    LOG(ERROR) << "cannot remove " << marker << ": " << std::strerror(errno);
    return false;
  }
  platform::SyncFolder(FolderOf(path));
  return true;
}

// ftyp + moov + a free atom up to `room`, or nothing when they do not fit.
std::optional<Bytes> InPlaceHead(const Bytes& ftyp, const Bytes& moov, uint64_t room) {
  // What is left over must be nothing or at least the 8 bytes of an atom header. For a room of
  // 1000, used 1000 fits exactly and 990 leaves a free atom of 10, but 995 leaves 5 and is
  // refused.
  const uint64_t used = ftyp.size() + moov.size();
  if (used > room || (used < room && room - used < 8) || room - used > UINT32_MAX) return {};
  Bytes head(ftyp);
  head.insert(head.end(), moov.begin(), moov.end());
  if (used < room) {
    uint8_t free[8];
    mp4::PutBe32(free, uint32_t(room - used));
    mp4::PutBe32(free + 4, mp4::Tag("free"));
    // Only the free atom's header is added. Its size spans the rest of the room, whose bytes on
    // disk stay as they are.
    head.insert(head.end(), free, free + 8);
  }
  return head;
}

// Plans to take the unused room out of the file, in whole blocks, keeping a free atom for the
// rest, so that a copy or an upload does not move zeros. The room stays where the file
// system's block size is unknown or the index would change its size.
void CollapseRoom(const platform::OpenFile& file, const FragmentLayout& layout, const Bytes& ftyp,
                  const Bytes& moov, FinishPlan* plan) {
  const std::optional<uint64_t> block = file.BlockSize();
  const uint64_t used = plan->head.size();  // ftyp, moov and the free atom's header
  if (!block || *block == 0 || layout.firstFragment < used) return;
  // The start is rounded up and the end down to whole blocks. With blocks of 4096, a head of
  // 10,000 bytes and the first fragment at 1,000,000, the range is 12,288 to 999,424: 987,136
  // bytes go and the media then starts at 12,864.
  const uint64_t from = (used + *block - 1) / *block * *block, to = layout.firstFragment / *block * *block;
  if (to <= from) return;
  // Taking bytes out ahead of the media moves it towards the front, so the index is rebuilt with
  // its offsets lowered by the same amount.
  const std::optional<Bytes> moved = BuildFinalIndex(moov, layout, -int64_t(to - from));
  const std::optional<Bytes> head = moved ? InPlaceHead(ftyp, *moved, layout.firstFragment - (to - from)) : std::nullopt;
  // The range was worked out from the size of the first head. A head of another size would not
  // match it, so the plan then stays without a collapse.
  if (!head || head->size() != used) return;
  // The plan carries both heads: this one has the offsets for the file with its full room, the new
  // one those for the shortened file.
  plan->uncollapsedHead = std::move(plan->head);
  plan->head = *head;
  plan->collapseAt = from;
  plan->collapsed = to - from;
}

// Nothing when no copy replaced the recording (it is as it was).
std::optional<FinishOutcome> FinishByCopy(const std::string& path, const platform::OpenFile& file,
                                          const FragmentLayout& layout, const Bytes& ftyp, const Bytes& regular) {
  // The media data moves by the difference of the heads; a wider offset table may grow it.
  std::optional<Bytes> moov;
  int64_t shift = 0;
  // The offsets depend on the index's size, and that size may depend on the offsets, so it is
  // built until the size repeats. With an ftyp of 32 bytes and the first fragment at 500,000, the
  // first try uses a shift of -499,968 and yields, say, 40,000 bytes; the second uses -459,968,
  // yields 40,000 again and ends the loop.
  for (uint64_t size = 0, tries = 0; tries < 3; ++tries) {
    shift = int64_t(ftyp.size() + size) - int64_t(layout.firstFragment);
    moov = BuildFinalIndex(regular, layout, shift);
    if (!moov || moov->size() == size) break;
    size = moov->size();
  }
  // After three tries the size may still not have settled. An index whose offsets do not fit its
  // own size is given up before anything is written.
  if (!moov || int64_t(ftyp.size() + moov->size()) - int64_t(layout.firstFragment) != shift) return {};
  // The copy lies in the same folder, so the rename stays within one file system and replaces the
  // recording in one step. TemporaryOwner and FinishInterruptedRecording know this suffix and must
  // change with it.
  const std::string temp = path + "tmp";
  platform::OpenFile out;
  platform::OpenOptions options;
  options.access = platform::FileAccess::ReadWrite;
  options.creation = platform::FileCreation::CreateOrTruncate;
  static const uint8_t kFree[4] = {'f', 'r', 'e', 'e'};
  bool ok = out.Open(temp, options) && out.WriteAt(0, ftyp.data(), ftyp.size()) == ftyp.size() &&
            out.WriteAt(ftyp.size(), moov->data(), moov->size()) == moov->size() &&
            platform::CopyFileRange(file, layout.firstFragment, out, ftyp.size() + moov->size(),
                                    layout.end - layout.firstFragment);
  // The type field lies 4 bytes into an atom, after its size. Overwriting just the type makes
  // players skip the fragment header, while the media data behind it keeps its place.
  for (std::size_t i = 0; ok && i < layout.fragmentHeaders.size(); ++i) {
    ok = out.WriteAt(uint64_t(int64_t(layout.fragmentHeaders[i]) + shift + 4), kFree, 4) == 4;
  }
  // The copy must be on disk before it takes the recording's name, or a power loss could leave
  // that name on incomplete data.
  ok = ok && out.Sync();
  // Close may change errno. The log below uses this value when writing failed, and the fresh errno
  // when the rename did.
  const int error = errno;
  out.Close();
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    LOG(ERROR) << "cannot finish " << path << " by a copy: " << std::strerror(ok ? errno : error);
    platform::RemoveFile(temp);
    return {};
  }
  // The copy is in place by now even if the marker stays. The next recovery then sees a regular
  // file and only has to remove the marker.
  return RemoveMarker(path) ? FinishOutcome::Copied : FinishOutcome::Failed;
}

// Reads the file's first `end` bytes through FFmpeg.
struct LimitedReader {
  // The file is borrowed and must outlive the reader. The position is kept here, as each read
  // names its own offset.
  const platform::OpenFile* file = nullptr;
  uint64_t end = 0;
  uint64_t position = 0;

  static int Read(void* opaque, uint8_t* buffer, int size) {
    auto& r = *static_cast<LimitedReader*>(opaque);
    if (r.position >= r.end) return AVERROR_EOF;
    // Reads stop at `end`, so FFmpeg sees a fragment cut short by a crash as no part of the file.
    const auto n = std::size_t(std::min<uint64_t>(uint64_t(size), r.end - r.position));
    const std::size_t got = r.file->ReadAt(r.position, buffer, n);
    r.position += got;
    return got > 0 ? int(got) : AVERROR(EIO);
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto& r = *static_cast<LimitedReader*>(opaque);
    // The limit is given as the size, so that seeks from the end agree with it too.
    if (whence == AVSEEK_SIZE) return int64_t(r.end);
    whence &= ~AVSEEK_FORCE;
    const int64_t target = whence == SEEK_CUR ? int64_t(r.position) + offset
                           : whence == SEEK_END ? int64_t(r.end) + offset
                                                : offset;
    if (target < 0) return AVERROR(EINVAL);
    // A position beyond the end is accepted; the next read then reports the end of the file.
    r.position = uint64_t(target);
    return target;
  }
};

// The regular ftyp and moov for the whole fragments of a file, by passing its packets through
// a regular muxer that writes nothing.
bool RegularIndexOf(const platform::OpenFile& file, const FragmentLayout& layout, ShadowIndex* shadow) {
  LimitedReader reader{&file, layout.end, 0};
  constexpr int kBuffer = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
  AVIOContext* io = buffer ? avio_alloc_context(buffer, kBuffer, 0, &reader, &LimitedReader::Read, nullptr,
                                                &LimitedReader::Seek)
                           : nullptr;
  // The buffer is freed through the context once there is one, because FFmpeg may have replaced
  // it, and directly when creating the context failed.
  const auto freeIo = [&] {
    if (io) av_freep(&io->buffer);
    else av_free(buffer);
    avio_context_free(&io);
  };
  AVFormatContext* opened = avformat_alloc_context();
  if (!io || !opened) {
    avformat_free_context(opened);
    freeIo();
    return false;
  }
  opened->pb = io;
  opened->flags |= AVFMT_FLAG_CUSTOM_IO;
  // The format is named, so FFmpeg does not have to guess it from the contents.
  bool ok = avformat_open_input(&opened, nullptr, av_find_input_format("mp4"), nullptr) >= 0;
  InputContextPtr input(ok ? opened : nullptr);  // a failed open freed the context
  // Streams are added in the input's order, so a packet's stream index means the same stream in
  // the shadow index.
  for (unsigned i = 0; ok && i < input->nb_streams; ++i) {
    const AVStream* st = input->streams[i];
    ok = shadow->AddStream(st->codecpar, st->time_base, st->avg_frame_rate);
  }
  ok = ok && shadow->Start() == 0;
  const PacketPtr packet = MakePacket();
  while (ok && packet && av_read_frame(input.get(), packet.get()) >= 0) {
    const int index = packet->stream_index;
    if (shadow->Write(packet.get(), index, input->streams[index]->time_base) < 0) ok = false;
    av_packet_unref(packet.get());
  }
  ok = ok && packet && shadow->Finish();
  // The input goes before the I/O context it points to, and both before the reader on this stack
  // frame.
  input.reset();
  freeIo();
  return ok;
}

// The length a player sees: the movie's length in the file's moov.
double FileSeconds(const platform::OpenFile& file, uint64_t size) {
  for (uint64_t at = 0; at < size;) {
    uint8_t h[16];
    mp4::Atom atom;
    // An atom header takes 8 bytes, or 16 with a 64-bit size; near the end of the file there may
    // be fewer than 16 left to read.
    const uint64_t avail = std::min<uint64_t>(16, size - at);
    if (file.ReadAt(at, h, avail) != avail || !mp4::ParseHeader(h, avail, size - at, &atom)) return 0;
    if (atom.type == mp4::Tag("moov")) {
      // At most 64 MiB of the atom is loaded, so a huge size in its header cannot demand that much
      // memory.
      Bytes moov(std::size_t(std::min<uint64_t>(atom.size, uint64_t(64) << 20)));
      return file.ReadAt(at, moov.data(), moov.size()) == moov.size() ? MovieSeconds(moov) : 0;
    }
    at += atom.size;
  }
  return 0;
}

}  // namespace

std::string RecordingMarkerPath(const std::string& path) { return path + ".recording"; }

// RecordingFile::Open calls this before it creates the recording. An in-place finish later writes
// its plan under the same name, in place of this text.
bool WriteRecordingMarker(const std::string& path) {
  return platform::WriteFileAtomic(RecordingMarkerPath(path), kMarkerText);
}

// Tries the room in front of the fragments first and copies when the index does not fit or would
// leave too much room unused. A result of Failed leaves the marker, so a later recovery can try
// again.
FinishOutcome FinishFragmentedFile(const std::string& path, platform::OpenFile& file,
                                   const FragmentLayout& layout, const Bytes& ftyp, const Bytes& moov) {
  // The shift is 0 because the media stays where it is when the index goes into the room.
  const std::optional<Bytes> final = BuildFinalIndex(moov, layout, 0);
  if (!final) {
    LOG(ERROR) << path << ": the index does not match the fragments; left as fragments";
    return FinishOutcome::Failed;
  }
  const std::optional<Bytes> head = InPlaceHead(ftyp, *final, layout.firstFragment);
  if (!head) {
    LOG(INFO) << path << ": the index (" << final->size() << " bytes) does not fit into "
              << layout.firstFragment << " bytes; copying";
    return FinishByCopy(path, file, layout, ftyp, moov).value_or(FinishOutcome::Failed);
  }
  // A short recording would keep much empty room for its media: copying its media (at most
  // four times the room) keeps the file small and the stop short.
  const uint64_t unused = layout.firstFragment - ftyp.size() - final->size();
  // For 8,000,000 bytes of media the limit is 2,000,000: 3,000,000 unused bytes lead to a copy,
  // while beside 20,000,000 bytes of media, with a limit of 5,000,000, they stay.
  if (unused > (layout.end - layout.firstFragment) / kMostRoomPerMedia) {
    LOG(INFO) << path << ": " << unused << " bytes of room left for a short recording; copying";
    if (const std::optional<FinishOutcome> copied = FinishByCopy(path, file, layout, ftyp, moov)) return *copied;
    // A disk without room for the copy may still take the index in place.
    LOG(INFO) << path << ": finishing in place instead";
  }
  FinishPlan plan;
  plan.head = *head;
  plan.freed = layout.fragmentHeaders;
  plan.length = layout.end;
  CollapseRoom(file, layout, ftyp, moov, &plan);
  // The plan must be stored before the first change to the file, as a file changed halfway can
  // only be completed from it. If storing it fails, ApplyPlan is not called and the fragments stay
  // untouched.
  if (!platform::WriteFileAtomic(RecordingMarkerPath(path), EncodePlan(plan)) || !ApplyPlan(file, plan)) {
    LOG(ERROR) << path << ": cannot finish in place: " << std::strerror(errno);
    return FinishOutcome::Failed;
  }
  return RemoveMarker(path) ? FinishOutcome::InPlace : FinishOutcome::Failed;
}

RecoveredFile FinishInterruptedRecording(const std::string& path) {
  RecoveredFile result{path, RecoveryOutcome::NotInterrupted, 0};
  const std::optional<std::string> marker = platform::ReadFile(RecordingMarkerPath(path));
  const std::optional<FinishPlan> plan = marker ? DecodePlan(*marker) : std::nullopt;
  // A marker that holds neither the fixed text nor a readable plan belongs to something else; it
  // and the file beside it are left alone.
  if (!marker || (*marker != kMarkerText && !plan)) return result;
  LOG(INFO) << "finishing the interrupted recording " << path;
  platform::RemoveFile(path + "tmp");  // a copy that was never renamed over the recording
  platform::OpenFile file;
  platform::OpenOptions options;
  options.access = platform::FileAccess::ReadWrite;
  options.noFollow = true;
  const std::optional<platform::FileStatus> status =
      file.Open(path, options) ? file.Status() : std::nullopt;
  if (!status) {
    // The value is kept because logging may change errno before the outcome is chosen from it.
    const int error = errno;
    LOG(ERROR) << "cannot open " << path << ": " << std::strerror(error);
    // A recording that no longer exists loses its marker as well. Other errors, such as a denied
    // access, may pass, so the marker stays for another try.
    result.outcome = error == ENOENT ? RecoveryOutcome::Unreadable : RecoveryOutcome::Failed;
    if (error == ENOENT) RemoveMarker(path);  // the recording is gone: nothing to finish
    return result;
  }
  // With a plan the file is not scanned: it may be changed halfway and then match no known shape.
  if (plan) {
    // A finish in place was under way: complete it.
    result.outcome = ApplyPlan(file, *plan) && RemoveMarker(path) ? RecoveryOutcome::Finished
                                                                   : RecoveryOutcome::Failed;
  } else {
    FragmentLayout layout;
    switch (ScanMp4(file, status->size, &layout)) {
      case Mp4Shape::Regular:  // finished, only the marker was left
        result.outcome = RemoveMarker(path) ? RecoveryOutcome::Finished : RecoveryOutcome::Failed;
        break;
      case Mp4Shape::Unknown:
        LOG(ERROR) << path << " is not a recording that can be finished; left as it is";
        result.outcome = RecoveryOutcome::Unreadable;
        // Dropping the marker keeps later searches from trying the same hopeless file again. The
        // file itself is not deleted.
        RemoveMarker(path);
        return result;
      case Mp4Shape::Fragmented: {
        // A header without samples leaves nothing to index; the file stays and only its marker
        // goes.
        if (layout.samples == 0) {
          LOG(INFO) << path << " was interrupted before anything was recorded";
          result.outcome = RecoveryOutcome::Empty;
          RemoveMarker(path);
          return result;
        }
        // The index kept in memory was lost with the process that recorded, so it is built anew
        // from the packets in the whole fragments.
        ShadowIndex shadow;
        if (!RegularIndexOf(file, layout, &shadow)) {
          LOG(ERROR) << path << ": its fragments could not be read; left as it is";
          result.outcome = RecoveryOutcome::Unreadable;
          RemoveMarker(path);
          return result;
        }
        const FinishOutcome outcome = FinishFragmentedFile(path, file, layout, shadow.Ftyp(), shadow.Moov());
        result.outcome = outcome == FinishOutcome::Failed ? RecoveryOutcome::Failed : RecoveryOutcome::Finished;
        break;
      }
    }
  }
  // The length of what is at the path now (a copy may have replaced the file we opened).
  if (result.outcome == RecoveryOutcome::Finished) result.seconds = RecordingSeconds(path);
  LOG(INFO) << path << ": " << int(result.outcome) << ", " << result.seconds << " s";
  return result;
}

// Gives 0 when the file cannot be opened, is a symbolic link or has no readable moov.
double RecordingSeconds(const std::string& path) {
  platform::OpenFile file;
  platform::OpenOptions options;
  options.noFollow = true;
  const std::optional<platform::FileStatus> status = file.Open(path, options) ? file.Status() : std::nullopt;
  return status ? FileSeconds(file, status->size) : 0;
}

// Gives the name of the file a leftover temporary belongs to, or an empty string for other names.
// Both "a.mp4.tmp-Ab12Cd" and "a.mp4tmp" give "a.mp4", while "a.mp4.tmp-Ab1" has too few
// characters after the dash.
std::string TemporaryOwner(const std::string& name) {
  static constexpr std::string_view kReplacing = ".tmp-", kCopy = ".mp4tmp";
  const std::size_t at = name.rfind(kReplacing);
  // The owner's name must not be empty, and exactly six letters or digits must follow.
  if (at != std::string::npos && at > 0 && name.size() - at - kReplacing.size() == 6 &&
      std::all_of(name.begin() + at + kReplacing.size(), name.end(), [](unsigned char c) { return std::isalnum(c); }))
    return name.substr(0, at);
  if (name.size() > kCopy.size() && name.compare(name.size() - kCopy.size(), kCopy.size(), kCopy) == 0)
    return name.substr(0, name.size() - 3);
  return {};
}

std::vector<InterruptedChapter> FinishInterruptedRecordings(const std::vector<std::string>& folders) {
  namespace fs = std::filesystem;
  std::map<std::string, InterruptedChapter> chapters;
  const std::string suffix = ".recording";
  for (const std::string& folder : folders) {
    // The folder itself is checked without following a link, so a linked folder is skipped.
    const std::optional<platform::FileStatus> folderStatus = platform::StatPath(folder, /*followLink=*/false);
    if (!folderStatus || folderStatus->type != platform::EntryType::Folder) continue;
    std::error_code ec;
    // The calls that take an error code do not throw; an error ends the search of this folder and
    // the next one follows.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      // is_regular_file follows links, so links need a test of their own.
      if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
      const std::string name = it->path().filename().string();
      // A journal alone is enough to list its folder, even when no recording in it carries a
      // marker.
      if (name == RecordingJournal::kFileName) {
        chapters[folder].folder = folder;
      } else if (name.size() > suffix.size() &&
                 name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        chapters[folder].folder = folder;
        // The marker "a.mp4.recording" stands for the recording "a.mp4" in the same folder,
        // whether or not that file still exists.
        chapters[folder].files.push_back({folder + "/" + name.substr(0, name.size() - suffix.size()),
                                          RecoveryOutcome::NotInterrupted, 0});
      }
    }
  }
  // Finishing starts only after the search, because it removes markers and may create temporary
  // files in the very folders being listed.
  std::vector<InterruptedChapter> out;
  for (auto& [folder, chapter] : chapters) {
    std::sort(chapter.files.begin(), chapter.files.end(),
              [](const RecoveredFile& a, const RecoveredFile& b) { return a.path < b.path; });
    std::vector<RecoveredFile> finished;
    for (const RecoveredFile& file : chapter.files) {
      // A link in the recording's place is reported but neither followed nor changed, and its
      // marker stays.
      const std::optional<platform::FileStatus> status = platform::StatPath(file.path, /*followLink=*/false);
      RecoveredFile result = status && status->type == platform::EntryType::Link
                                 ? RecoveredFile{file.path, RecoveryOutcome::Linked, 0}
                                 : FinishInterruptedRecording(file.path);
      // Files whose marker was not recognised are dropped from the list here.
      if (result.outcome != RecoveryOutcome::NotInterrupted) finished.push_back(std::move(result));
    }
    chapter.files = std::move(finished);
    std::optional<std::map<std::string, std::string>> journal = RecordingJournal::Load(folder);
    if (chapter.files.empty() && !journal) continue;  // a file of that name that is not ours
    if (journal) chapter.journal = std::move(*journal);
    out.push_back(std::move(chapter));
  }
  return out;
}

}  // namespace recording
