/*
 * Brings a station's archive into a chapter and works out what did not arrive. TakeStationArchive
 * ties the unpacking limits to the day's count, lets ZipExtractFile unpack into a separate folder
 * and move the files into place, and passes the outcome to FindStationGaps, which checks it
 * against the station's description. StationGapsText words the result for the user. AddXmlInfo
 * works on the description once it lies in the data folder, so it belongs after the move. The
 * tests on file names choose a file's size limit, its rank and how its loss is reported.
 */
#include "StationArchive.h"

#include <glog/logging.h>

#include <cstdio>

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folder_handle.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace recordwindow {
namespace {

// The same name serves for the archive's entry and for the file in the chapter's data folder.
constexpr const char* kDescription = "tavixPresentation.xml";
// The most a file of the station holds: far above what PowerPoint gives for a slide picture, a
// description of ten thousand slides, or a presentation with its videos.
constexpr std::uint64_t kMaxSlideBytes = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxDescriptionBytes = std::uint64_t{32} << 20;
constexpr std::uint64_t kMaxOtherXmlBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxPresentationBytes = std::uint64_t{1} << 30;
constexpr std::size_t kLostNamesShown = 10;
constexpr std::size_t kNameShownBytes = 80;  // a hostile name may be thousands of bytes long

// The text may stand anywhere in the name, and ".xml" wins over ".ppt": "a.ppt.xml" is XML and not
// a presentation. ZipExtractFile tests in the same order when it picks the target folder.
bool IsXml(const std::string& name) { return name.find(".xml") != std::string::npos; }
bool IsPresentation(const std::string& name) { return !IsXml(name) && name.find(".ppt") != std::string::npos; }

// The child `name` of `parent`, made when missing.
pugi::xml_node Element(pugi::xml_node parent, const char* name) {
  // The lookup ignores case, so an element the station wrote with other capitals is reused and not
  // added a second time.
  pugi::xml_node node = CXmlFile::ChildNoCase(parent, name);
  return node ? node : parent.append_child(name);
}

void SetText(pugi::xml_node parent, const char* name, const std::wstring& text) {
  Element(parent, name).text().set(platform::ToUtf8(text).c_str());
}

}  // namespace

ArchiveOutcome ZipExtractFile(const std::string& archive, const std::string& chapterFolder,
                              const platform::ZipExtractLimits& limits) {
  LOG(INFO) << "CRecordDlg::ZipExtractFile";
  ArchiveOutcome out;
  const std::string unpack = chapterFolder + "/RecordFile";
  const std::optional<platform::FileStatus> status = platform::StatPath(unpack, false);
  // Unpacking through a link would write wherever it points, so a link is refused before anything
  // is removed or made.
  const bool link = status && status->type == platform::EntryType::Link;
  if (link) {
    out.error = unpack + " is a link";
  } else {
    // Files left in it would be listed with the new ones below and moved into the chapter as if
    // this archive had brought them.
    if (status) platform::RemoveTree(unpack, nullptr);  // a stale folder of a failed visit
    if (!platform::MakeFolders(unpack)) {
      out.error = "cannot make " + unpack;
    } else {
      LOG(INFO) << "ZipExtract:" << archive << " ToDir:" << unpack << "/";
      // A result of 0 counts as not unpacked, and nothing is moved. An archive that was cut short
      // but gave some entries still goes through the move.
      out.unpacked = platform::ZipExtract(archive, unpack, limits, &out.skipped, &out.error, &out.cutShort,
                                          &out.diskFull) != 0;
    }
  }
  if (out.unpacked) {
    for (const platform::DirEntry& e : platform::ListFolder(unpack)) {
      // Only files directly in the unpack folder are moved; anything else in it goes when the
      // folder is removed at the end.
      if (e.type != platform::EntryType::File) continue;
      std::string target;
      bool replace = false;
      if (e.name.find(".xml") != std::string::npos) {
        target = chapterFolder + "/data/" + e.name;
        replace = e.name == kDescription;  // the station's description, not the stale one
        platform::MakeFolders(chapterFolder + "/data");
      } else if (e.name.find(".ppt") != std::string::npos) {
        target = chapterFolder + "/" + e.name;
      } else {
        platform::MakeFolders(chapterFolder + "/thumb");
        target = chapterFolder + "/thumb/" + e.name;
      }
      const std::string from = unpack + "/" + e.name;
      // A plain rename overwrites the target, which is wanted for the description alone. For other
      // names a taken target makes the move fail, and the chapter's own file stays.
      const bool moved = replace ? std::rename(from.c_str(), target.c_str()) == 0
                                 : platform::RenameNoReplace(from, target);
      if (moved) {
        out.moved.push_back(target);
      } else {
        LOG(WARNING) << "not moved (taken or failed): " << target;
        out.skipped.push_back(e.name);
        // The bytes were counted before the file was written; settling with 0 kept takes its whole
        // size off the day's count again. The hook is tested first because limits may come without
        // a count.
        if (limits.settle) limits.settle(e.size, 0);  // removed with the unpack folder
      }
    }
  } else {
    LOG(ERROR) << "the station's archive was not unpacked: " << out.error;
  }
  std::remove(archive.c_str());
  if (!link) platform::RemoveTree(unpack, nullptr);
  return out;
}

StationGaps FindStationGaps(bool cutShort, const ArchiveOutcome& outcome, const std::string& chapterFolder) {
  StationGaps gaps;
  // True when part of the archive may be gone without its name being known, so the skipped list
  // alone cannot tell what is missing.
  const bool lost = cutShort || outcome.cutShort || !outcome.unpacked;
  gaps.diskFull = outcome.diskFull;
  for (const std::string& name : outcome.skipped) {
    if (IsXml(name)) continue;  // the description is looked for below
    (IsPresentation(name) ? gaps.presentation : gaps.slides) = true;
    gaps.lost.push_back(name);
  }
  // The station sends its presentation first: only an archive of which nothing came lacks it
  // for sure.
  if (outcome.moved.empty()) gaps.presentation = true;

  const std::string description = chapterFolder + "/data/" + kDescription;
  bool arrived = false;
  // The paths are compared as text, so the target built in ZipExtractFile must keep this exact
  // form. A description that was in the folder before does not count as arrived.
  for (const std::string& path : outcome.moved) arrived = arrived || path == description;
  gaps.description = !arrived;
  CXmlFile xml;
  // A description that arrived but does not load falls to the branch below, as if none had come:
  // it cannot say which slides there should be.
  if (arrived && xml.Load(platform::FromUtf8(description))) {
    for (pugi::xml_node slide : xml.FindElement(L"/presentation/slides").children("slide")) {
      const std::string thumb = CXmlFile::ChildNoCase(slide, "thumb").text().get();
      // Thumbnail paths are relative to the chapter. One holding ".." is not looked up, which
      // keeps a name from the station from probing files elsewhere, and a slide without a
      // thumbnail is no gap.
      if (!thumb.empty() && thumb.find("..") == std::string::npos && !platform::IsFile(chapterFolder + "/" + thumb))
        gaps.slides = true;
    }
  } else if (lost) {
    gaps.slides = true;  // which slides there were is not known
  }
  if (gaps.Any()) {
    LOG(WARNING) << "the station's part is missing:" << (gaps.slides ? " slides" : "")
                 << (gaps.description ? " description" : "") << (gaps.presentation ? " presentation" : "")
                 << (gaps.diskFull ? " (the disk is full)" : "");
  }
  return gaps;
}

std::wstring StationGapsText(const StationGaps& gaps) {
  std::wstring text;
  if (gaps.diskFull) text += L"\n磁盘空间不足，教师端的文件未能全部保存";
  if (gaps.dayFull) text += L"\n今天从教师端接收的文件已达上限";
  if (gaps.slides) text += L"\n教师端的幻灯片不完整";
  if (gaps.description) text += L"\n教师端的课程描述未收到";
  if (gaps.presentation) text += L"\n教师端的演示文稿未收到";
  if (!gaps.lost.empty()) {
    text += L"\n未保存的文件：";
    for (std::size_t i = 0; i < gaps.lost.size() && i < kLostNamesShown; ++i)
      text += (i ? L"、" : L"") + platform::FromUtf8(platform::TruncateUtf8(gaps.lost[i], kNameShownBytes));
    // The number is the total and not the rest: with 12 lost files, ten names are shown, followed
    // by " 等12个".
    if (gaps.lost.size() > kLostNamesShown) text += L" 等" + std::to_wstring(gaps.lost.size()) + L"个";
  }
  return text;
}

platform::ZipExtractLimits StationArchiveLimits(std::uint64_t maxTotalBytes) {
  platform::ZipExtractLimits limits;
  limits.maxTotalBytes = maxTotalBytes;
  limits.maxEntryBytes = [](const std::string& name) {
    // The description must be tested before IsXml: its name holds ".xml" too, and it would get the
    // 1 MiB limit instead of 32 MiB.
    if (name == kDescription) return kMaxDescriptionBytes;
    if (IsXml(name)) return kMaxOtherXmlBytes;
    return IsPresentation(name) ? kMaxPresentationBytes : kMaxSlideBytes;
  };
  // Lower ranks go first, so when the total runs out it is the slide pictures, ranked last, that
  // are given up before the rest.
  limits.rank = [](const std::string& name) {
    return name == kDescription ? 0 : IsXml(name) ? 1 : IsPresentation(name) ? 2 : 3;
  };
  limits.freeAsUnpacked = true;  // the archive is removed once unpacked
  return limits;
}

StationGaps TakeStationArchive(int received, const std::string& archive, const std::string& chapterFolder,
                               platform::ZipExtractLimits limits, StationDayCount& today, bool diskFull,
                               long long seconds) {
  // Returns before anything touches the chapter, the archive path or the day's count.
  if (received < 0) {
    StationGaps gaps = NothingFromStation();
    gaps.diskFull = diskFull;
    LOG(WARNING) << "文件接收失败";
    return gaps;
  }
  // The limits are the function's own copy, so the caller's hooks stay as they were. Both hooks
  // hold a reference to the day's count and must not be used after it is gone.
  limits.reserve = [&today](std::uint64_t bytes) { return today.Reserve(bytes); };
  limits.settle = [&today](std::uint64_t reserved, std::uint64_t kept) { today.Settle(reserved, kept); };
  const ArchiveOutcome out = ZipExtractFile(archive, chapterFolder, limits);
  StationGaps gaps = FindStationGaps(received == 1, out, chapterFolder);
  // Either the transfer or the unpacking may have found the disk full, so the two flags are joined
  // and neither overwrites the other.
  gaps.diskFull = gaps.diskFull || diskFull;
  // Asked after the unpacking, because it is a refused reservation during it that marks the bound
  // as met.
  gaps.dayFull = today.Met();
  if (!out.unpacked)
    LOG(WARNING) << "文件接收失败: " << out.error;
  else if (received == 1 || gaps.Any())
    LOG(WARNING) << "文件接收不完整" << (received == 1 ? ": the transfer ended early" : "");
  else
    LOG(INFO) << "文件接收成功,耗时" << seconds << "s";
  return gaps;
}

// Completes the station's description in three steps: check that it is usable, strip its document
// type, then set this console's values and save. The edits stay in memory until the save at the
// end, so an earlier return changes nothing in the description through them.
bool AddXmlInfo(const std::string& dataFolder, const ConsoleInfo& info) {
  LOG(INFO) << "CRecordDlg::AddXmlInfo";
  const std::string path = dataFolder + "/" + kDescription;
  CXmlFile xml;
  if (!platform::IsFile(path)) {
    LOG(ERROR) << "the station sent no description";
    return false;
  }
  // A broken file is kept aside: the fallback description is written in its place.
  if (!xml.Load(platform::FromUtf8(path)) || !xml.FindElement(L"presentation")) {
    LOG(ERROR) << "the station's description is broken, kept as " << platform::CopyAsideBroken(path);
    return false;
  }
  // The course is published as it is: a station's document type and its entities go no further
  // (they are never expanded; an entity reference stays plain text).
  for (pugi::xml_node node = xml.Document().first_child(); node;) {
    // The next node is fetched before the removal, since a removed node no longer leads to its
    // siblings.
    const pugi::xml_node next = node.next_sibling();
    if (node.type() == pugi::node_doctype) xml.Document().remove_child(node);
    node = next;
  }
  pugi::xml_node presentation = xml.FindElement(L"presentation");
  pugi::xml_node properties = Element(presentation, "properties");
  SetText(properties, "version", info.version);
  SetText(properties, "userName", info.userName);
  SetText(properties, "title", info.courseName);
  while (pugi::xml_node old = CXmlFile::ChildNoCase(properties, "copyright")) properties.remove_child(old);
  const std::string copyright = platform::ToUtf8(info.copyright);
  // CDATA cannot hold "]]>": such a text is stored escaped, so readers still get it whole.
  properties.append_child("copyright")
      .append_child(copyright.find("]]>") == std::string::npos ? pugi::node_cdata : pugi::node_pcdata)
      .set_value(copyright.c_str());
  SetText(Element(presentation, "presenter"), "name", info.teacherName);
  if (!xml.Save()) {
    LOG(ERROR) << "the description " << path << " could not be saved";
    return false;
  }
  return true;
}

}  // namespace recordwindow
