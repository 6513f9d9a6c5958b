/*
 * Builds a slide record piece by piece, so that its archive already holds the thumbnails and
 * presentations when the record ends. Start clears the folder, resets the clock and files the
 * slide on screen; OnAddinText then adds what the add-in reports while the record runs; Finish
 * writes the total time, adds the two description files and hands back the archive's path. Slide
 * times and the total come from one clock that leaves out pauses, and counter_ numbers the slides
 * and names their thumbnails. File errors are mostly logged and the record goes on without the
 * item.
 */
#include "SlideRecord.h"

#include <glog/logging.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/text.h"
#include "platform/zip.h"
#include "slidelink/SlideShareMemory.h"
#include "teacherlink/LinkSettings.h"

namespace tutorstation {
namespace fs = std::filesystem;

namespace {

// The text up to its first NUL within `size` bytes.
std::string UpToNul(const char* data, std::size_t size) {
  std::size_t n = 0;
  while (n < size && data[n] != '\0') ++n;
  return std::string(data, n);
}

// Whether `path` names a regular file inside `folder` (links resolved on both sides).
bool LiesIn(const std::string& path, const std::string& folder) {
  std::error_code ec;
  const fs::path file = fs::canonical(path, ec);
  if (ec) return false;
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return false;
  // The paths are compared component by component, not as text: with the folder /tmp/slidehook,
  // the file /tmp/slidehook/a.jpg matches to the folder's end, while /tmp/slidehook2/a.jpg stops
  // at the last component and is refused.
  const auto [end, unused] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  return end == base.end() && slidelink::IsCopyableFile(file.string());
}

}  // namespace

std::string SlideRecord::RemoveControlCharacters(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The cast matters where char is signed: the bytes of UTF-8 Chinese text would be negative,
    // compare below 0x20 and be dropped from the title.
    if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
  }
  return out;
}

SlideRecord::SlideRecord(Options options) : options_(std::move(options)) {}

long long SlideRecord::ElapsedSeconds() const {
  std::int64_t paused = pausedMs_;
  // A pause still open counts up to now, so the result stands still while paused. Started at 1000
  // with 2000 paused earlier and a pause open since 9000, at 12000 this gives (12000 - 1000 -
  // 5000) / 1000 = 6 seconds.
  if (paused_) paused += options_.nowMs() - pauseStartMs_;
  return (options_.nowMs() - startMs_ - paused) / 1000;
}

bool SlideRecord::Start(const std::optional<std::string>& visible, bool logged) {
  logged_ = logged;
  writer_.SetLogged(logged);
  std::error_code ec;
  const std::string folder = recordFolder();
  fs::create_directories(folder + "/thumb", ec);
  if (ec) {
    LOG(WARNING) << "record folder " << folder << ": " << ec.message();
    return false;
  }
  // Nothing of an earlier record may reach this one's archive.
  fs::remove(archivePath(), ec);
  for (const auto& entry : fs::directory_iterator(folder + "/thumb", ec)) {
    fs::remove_all(entry.path(), ec);
  }
  startMs_ = options_.nowMs();
  pausedMs_ = 0;
  counter_ = 0;
  active_ = true;
  paused_ = false;
  writer_.InitXml(folder + "/tavixPresentation.xml", options_.localTime("%Y-%m-%d %H:%M:%S"));
  writer_.InitVersion();
  if (!visible) return true;

  const std::vector<std::wstring> fields = slidelink::SplitText(
      platform::FromUtf8(*visible), platform::FromUtf8(slidelink::kSeparator));
  // Text without both a thumbnail and a title adds no slide, but the record has started all the
  // same; counter_ stays 0 and the first slide of the add-in becomes number 1.
  if (fields.size() < 2) return true;
  counter_ = 1;
  const std::string thumb = platform::ToUtf8(fields[0]);
  LOG_IF(INFO, logged_) << "visible slide thumbnail " << thumb;
  std::string reference;
  // The path comes from outside the record, so a file is copied only when it lies in the add-in's
  // own folder. Otherwise the slide is still written, with an empty reference.
  if (LiesIn(thumb, options_.tempFolder + "slidehook")) reference = TakeThumbnail(thumb, false);
  const std::string title = RemoveControlCharacters(platform::ToUtf8(fields[1]));
  LOG_IF(INFO, logged_) << "PPT Title: " << title;
  writer_.AddSlide(title, reference, 0);
  return true;
}

void SlideRecord::Pause() {
  if (!running()) return;
  paused_ = true;
  pauseStartMs_ = options_.nowMs();
}

void SlideRecord::Resume() {
  if (!paused()) return;
  paused_ = false;
  // Only a closed pause is added here; ElapsedSeconds adds the open one itself. paused_ is cleared
  // in the same call, so no pause counts twice.
  pausedMs_ += options_.nowMs() - pauseStartMs_;
}

std::string SlideRecord::TakeThumbnail(const std::string& source, bool overwrite) {
  const std::string name = "slide_" + std::to_string(counter_) + ".jpg";
  const std::string target = recordFolder() + "/thumb/" + name;
  std::error_code ec;
  fs::copy_file(source, target,
                overwrite ? fs::copy_options::overwrite_existing : fs::copy_options::none, ec);
  LOG_IF(INFO, logged_) << "csImagePath:" << source << " dst_path:" << target << " lasterror:" << ec.value();
  AddToArchive(target, name);
  // The file in the record decides the reference, not the copy's error code, which is merely
  // logged. The caller writes the slide even when this is empty.
  return slidelink::IsCopyableFile(target) ? "thumb/" + name : std::string();
}

void SlideRecord::AddToArchive(const std::string& file, const std::string& entry) {
  std::string error;
  if (!platform::ZipAddFile(archivePath(), file, entry, &error)) {
    LOG(WARNING) << "archive: " << entry << " not added: " << error;
  }
}

void SlideRecord::AddSlide(const std::string& title, const std::string& thumb) {
  const std::string clean = RemoveControlCharacters(title);
  LOG_IF(INFO, logged_) << "PPT Title: " << clean;
  writer_.AddSlide(clean, thumb, ElapsedSeconds());
}

void SlideRecord::KeepPresentation(const std::string& path) {
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) {
    LOG(WARNING) << "presentation " << path << " is not a regular file";
    return;
  }
  const auto size = fs::file_size(path, ec);
  // The size is tested before the copy, so an oversized presentation takes no room in the
  // temporary folder either.
  if (ec || size > teacherlink::MaxArchiveSize()) {
    LOG(WARNING) << "presentation " << path << " too large for the archive";
    return;
  }
  // Consoles file the copy by its ".ppt"; the real extension follows when it differs.
  std::string name = options_.localTime("%H%M%S") + ".ppt";
  const std::string extension = fs::path(path).extension().string();
  // A lesson.pptx kept at 10:15:30 becomes 101530.ppt.pptx, and a lesson.ppt becomes 101530.ppt.
  // The comparison is case-sensitive, so .PPT is appended too.
  if (!extension.empty() && extension != ".ppt") name += extension;
  const std::string copy = options_.tempFolder + name;
  fs::copy_file(path, copy, fs::copy_options::skip_existing, ec);
  if (ec) LOG(WARNING) << "presentation copy " << copy << ": " << ec.message();
  AddToArchive(copy, name);
}

void SlideRecord::OnAddinText(const char* data, std::size_t size) {
  if (!running()) {
    LOG(INFO) << "not record";
    return;
  }
  const std::string text = UpToNul(data, size);
  LOG(INFO) << "add-in text " << text;
  const slidelink::SlideMessage message = slidelink::ParseSlideMessage(platform::FromUtf8(text));
  if (message.fields.size() < 2) return;
  // The two fields mean different things by type: for 1 the PowerPoint version and the
  // presentation's path, for 3 the thumbnail's name and the slide's title. Other types are
  // ignored.
  if (message.type == 1) {
    LOG(INFO) << "PowerPoint Version: " << platform::ToUtf8(message.fields[0]);
    KeepPresentation(platform::ToUtf8(message.fields[1]));
  } else if (message.type == 3) {
    if (!debounce_.Take(options_.nowMs())) return;
    // The number moves on before TakeThumbnail, which names the file by it. A slide without a
    // thumbnail uses up its number too: if slide 2 has none, the next is still slide_3.jpg.
    ++counter_;
    std::string reference;
    const auto source = slidelink::SlideThumbnailSource(options_.tempFolder, message.fields[0]);
    if (source) reference = TakeThumbnail(*source, true);
    AddSlide(platform::ToUtf8(message.fields[1]), reference);
  }
}

std::string SlideRecord::Finish() {
  // The total must be read before paused_ is cleared: a record ended during a pause would
  // otherwise count that pause as recorded time.
  const long long total = ElapsedSeconds();
  active_ = false;
  paused_ = false;
  writer_.SaveProperties(total);
  AddToArchive(writer_.descriptionPath(), "tavixPresentation.xml");
  AddToArchive(writer_.versionPath(), "version.xml");
  return archivePath();
}

}  // namespace tutorstation
