/*
 * Names the recordings a chapter must have, tests whether they decode and are finished, and writes
 * the version file and the mobile copy. ExpectedRecordings maps the record model to paths, and the
 * checks take one path at a time, open the file afresh and keep nothing between calls.
 * RecordingPlays and RecordingFinished answer different questions, so a caller needs both: a
 * recording can play and still await its finish. The mobile copy is built under a temporary name
 * and takes its real one only once it is on the disk.
 */
#include "ChapterOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include <glog/logging.h>

#include "course/QZUtils.h"
#include "media/FfmpegHandles.h"
#include "media/FragmentLayout.h"
#include "media/RecordingFinish.h"
#include "platform/open_file.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace recordwindow {

int CourseTypeOfMode(int recordModel) {
  switch (recordModel) {
    case 0: return 1;
    case 1: return 5;
    default: return 4;
  }
}

namespace {

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

// Model 0 gives both files with the camera's first, 1 the camera's alone, 2 the screen's alone;
// another model gives an empty list, so loops over it check nothing.
std::vector<std::string> ExpectedRecordings(int recordModel, const std::string& dataFolder) {
  std::vector<std::string> files;
  if (recordModel == 0 || recordModel == 1) files.push_back(dataFolder + "/video.mp4");
  if (recordModel == 0 || recordModel == 2) files.push_back(dataFolder + "/screen.mp4");
  return files;
}

// The index of a file cut short (or filled only in part) names samples past its end.
bool IndexInsideFile(AVFormatContext* input) {
  const int64_t size = avio_size(input->pb);
  if (size < 0) return false;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    AVStream* stream = input->streams[i];
    const int count = avformat_index_get_entries_count(stream);
    // Only the last entry of each stream is compared: one at 900 with 200 bytes ends at 1100 and
    // fails a file of 1000. A stream without an index passes, leaving the verdict to the decoder.
    const AVIndexEntry* last = count > 0 ? avformat_index_get_entry(stream, count - 1) : nullptr;
    if (last && last->pos + last->size > size) return false;
  }
  return true;
}

bool RecordingPlays(const std::string& path) {
  if (!IsFile(path.c_str())) return false;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
  // Owned from here on, so each early return below closes the input; a failed open has already
  // freed it.
  recording::InputContextPtr input(raw);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return false;
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0 || !IndexInsideFile(input.get())) return false;
  const AVCodecParameters* par = input->streams[index]->codecpar;
  if (par->codec_id != AV_CODEC_ID_H264) return false;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return false;
  recording::CodecContextPtr decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), par) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0)
    return false;
  recording::PacketPtr packet = recording::MakePacket();
  recording::FramePtr frame = recording::MakeFrame();
  bool sentAny = false;
  // A decoder may hold a few packets before its first picture; the end flushes it.
  for (int read = 0; read < 64; ++read) {
    // The limit of 64 counts packets of all streams, sound included, so a long recording is judged
    // by its beginning without being read through.
    const int r = av_read_frame(input.get(), packet.get());
    if (r < 0) break;
    if (packet->stream_index == index) {
      // The send must stand left of the "or": the other way round, nothing more would be sent
      // after the first accepted packet. A receive that only wants more input also returns an
      // error, and the loop simply reads on.
      sentAny = avcodec_send_packet(decoder.get(), packet.get()) >= 0 || sentAny;
      if (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) return true;
    }
    av_packet_unref(packet.get());
  }
  if (!sentAny) return false;
  // The null packet puts the decoder into draining, so a very short recording whose pictures are
  // still held back can deliver one.
  avcodec_send_packet(decoder.get(), nullptr);
  return avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
}

bool RecordingFinished(const std::string& path) {
  if (IsFile(recording::RecordingMarkerPath(path).c_str())) return false;
  platform::OpenFile file;
  platform::OpenOptions options;
  options.noFollow = true;
  // A file that cannot be opened has no status and so is not finished; the test of status below
  // also keeps the size from being read without one.
  const std::optional<platform::FileStatus> status = file.Open(path, options) ? file.Status() : std::nullopt;
  recording::FragmentLayout layout;
  // Every shape but the fragmented one passes here, so this says nothing about whether the file
  // plays.
  return status && recording::ScanMp4(file, status->size, &layout) != recording::Mp4Shape::Fragmented;
}

bool LacksRoomToFinish(const std::string& path) {
  std::error_code spaceError, sizeError;
  const std::filesystem::space_info space = std::filesystem::space(FolderOf(path), spaceError);
  const std::uintmax_t size = std::filesystem::file_size(path, sizeError);
  // Takes the file's present size as the room needed: a 2 GB recording with 1.5 GB free lacks
  // room. If either figure cannot be had the answer is no, so the disk is not blamed on a guess.
  return !spaceError && !sizeError && space.available < size;
}

std::vector<std::string> UnplayableRecordings(int recordModel, const std::string& dataFolder) {
  std::vector<std::string> bad;
  for (const std::string& path : ExpectedRecordings(recordModel, dataFolder)) {
    // Only the file name is kept, so "data/video.mp4" is returned as "video.mp4".
    if (!RecordingPlays(path)) bad.push_back(path.substr(path.rfind('/') + 1));
  }
  return bad;
}

bool SaveVersionXml(const std::string& folder, const std::wstring& version) {
  LOG(INFO) << "CRecordDlg::SaveVersionXML";
  CXmlFile xml;
  xml.Clear();
  xml.Document().append_child("record");
  xml.AddChildText(L"record", L"recordVersion", version);
  xml.AddChildText(L"record", L"clipVersion", L"");
  return xml.SaveAs(platform::FromUtf8(folder + "/version.xml"));
}

MuxResult CreateMobileVideo(int recordModel, const std::string& ffmpeg,
                            const std::string& dataFolder, std::chrono::seconds timeout) {
  // The other models have one picture only, so having no copy to make counts as success.
  if (recordModel != 0) return {true, {}};
  const auto begin = std::chrono::steady_clock::now();
  const std::string output = dataFolder + "/screen_mobile.mp4";
  // In the same folder as the output, so the rename stays within one file system and replaces an
  // older copy in one step.
  const std::string temp = output + "tmp";
  MuxResult result = MuxMobileVideo(ffmpeg, dataFolder, temp, timeout);
  // The child wrote it: it reaches the disk, with its name, before the stop says it is saved.
  platform::OpenFile file;
  // The order matters: the contents are synced before the rename, so the real name does not come
  // to stand for data still in memory, and the folder is synced after it so that the new name
  // lasts too.
  if (result.ok && !(file.Open(temp, {}) && file.Sync() && std::rename(temp.c_str(), output.c_str()) == 0 &&
                     platform::SyncFolder(dataFolder))) {
    LOG(ERROR) << "mobile copy: " << output << " is not on the disk: " << std::strerror(errno);
    result = {false, L"无法写入磁盘"};
  }
  file.Close();
  // After a successful rename the temporary name no longer exists, so that error is the normal
  // case; after a failure this clears away a partial copy.
  if (!platform::RemoveFile(temp) && errno != ENOENT)
    LOG(ERROR) << "mobile copy: cannot remove " << temp << ": " << std::strerror(errno);
  // The copy is as large as the screen's recording and the camera's sound.
  std::error_code spaceError, sizeError;
  // Measured after the partial copy is removed, so the space it took counts as free again.
  const std::filesystem::space_info space = std::filesystem::space(dataFolder, spaceError);
  const std::uintmax_t needed = std::filesystem::file_size(dataFolder + "/screen.mp4", sizeError);
  // Space is judged only after a failure, and then replaces the muxer's own reason: with 500 MB
  // free and a screen of 800 MB the copy lacks room. FinishChapter reads lacksRoom to leave the
  // copy for the next start.
  if (!result.ok && !spaceError && !sizeError && space.available < needed) {
    LOG(ERROR) << "mobile copy: the disk has " << space.available << " bytes, the copy needs about " << needed;
    result.problem = L"磁盘空间不足";
    result.lacksRoom = true;
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - begin)
                      .count();
  std::printf("%s cost time: %dms\n", "CreateMobileVideo", static_cast<int>(ms));
  return result;
}

}  // namespace recordwindow
