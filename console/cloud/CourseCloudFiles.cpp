/*
 * Keeps a course's XML files in step with the cloud and reads course lengths from them. After an
 * upload, RecordCloudPath checks the path in the service's reply, finds the description beside the
 * local file and picks the element by the remote name. The Add functions load a file, change it in
 * memory and save it, returning 0 or -1. GetCourseDuration walks a folder and sums what
 * GetDescriptionDuration finds in each file.
 */
#include "CourseCloudFiles.h"

#include <glog/logging.h>

#include "jsonread/JsonRead.h"
#include "course/FolderWalker.h"
#include "course/QZUtils.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && CXmlFile::EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// The element's first text or CDATA node takes the value; an element without a child gets a
// CDATA child, so the value is never lost.
void SetCloudText(pugi::xml_node element, const std::string& value) {
  pugi::xml_node first = element.first_child();
  if (!first) {
    element.append_child(pugi::node_cdata).set_value(value.c_str());
  } else if (first.type() == pugi::node_pcdata || first.type() == pugi::node_cdata) {
    first.set_value(value.c_str());
  }
}

void AppendCloudElement(pugi::xml_node properties, const char* name, const std::string& value) {
  properties.append_child(name).append_child(pugi::node_cdata).set_value(value.c_str());
}

int SaveDescription(CXmlFile& xml) {
  if (xml.Save()) return 0;
  LOG(ERROR) << "Save tavixPresentation.xml failed.int upload";
  return -1;
}

}  // namespace

bool IsAcceptableCloudPath(std::string_view videoPath) {
  // Two dots are refused anywhere, even within a name such as "a..b", which keeps the test simple
  // and rules out climbing to a parent folder.
  if (videoPath.empty() || videoPath.find("..") != std::string_view::npos) return false;
  for (const char c : videoPath) {
    // Where char is signed, a UTF-8 byte such as 0xE4 would be negative and fail the
    // control-character test below; the cast lets non-ASCII names through.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  if (StartsWithNoCase(videoPath, "http://") || StartsWithNoCase(videoPath, "https://")) {
    return videoPath.size() > videoPath.find("://") + 3;
  }
  // Relative: no root, no scheme or drive.
  return videoPath.front() != '/' && videoPath.front() != '\\' &&
         videoPath.find(':') == std::string_view::npos;
}

void RecordCloudPath(const std::string& localFile, const std::string& remotePath,
                     std::string_view body) {
  // The size is tested first because size() - 4 would wrap around for a shorter name. Other file
  // types have no element in the description and end here.
  if (remotePath.size() < 4 || remotePath.compare(remotePath.size() - 4, 4, ".mp4") != 0) return;
  Json::Value root;
  if (!ReadJson(body, &root) || !root.isObject()) return;
  const Json::Value& member = root["videoPath"];
  std::string videoPath = member.isString() ? member.asString() : std::string();
  if (!IsAcceptableCloudPath(videoPath)) {
    LOG(WARNING) << "RecordCloudPath: the reply's videoPath is no cloud path; "
                 << localFile << " keeps its description";
    return;
  }
  // Lowers ASCII letters alone. The bytes of multi-byte UTF-8 characters lie outside A to Z and
  // stay intact.
  for (char& c : videoPath) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // The folder keeps its slash: "/c/video.mp4" leads to "/c/tavixPresentation.xml". Without a
  // slash the folder is empty and the bare file name remains.
  const std::size_t slash = localFile.rfind('/');
  const std::wstring description =
      platform::FromUtf8(localFile.substr(0, slash == std::string::npos ? 0 : slash + 1)) +
      L"tavixPresentation.xml";
  const std::wstring value = Utf8ToWString(videoPath.c_str());
  // The search starts at index 1, so the name must have something before it, as in "c/video.mp4".
  // An .mp4 that matches neither name is recorded as the screen video.
  if (remotePath.find("screen_mobile.mp4", 1) != std::string::npos) {
    AddScreenMobilePath(description, value);
  } else if (remotePath.find("video.mp4", 1) != std::string::npos) {
    AddVideoPath(description, value, false);
  } else {
    AddVideoPath(description, value, true);
  }
}

int AddVideoPath(const std::wstring& description, const std::wstring& value, bool isScreen) {
  LOG(INFO) << "AddVideoPath";
  CXmlFile xml;
  if (!xml.Load(description)) return -1;
  const std::string text = platform::ToUtf8(value);
  if (pugi::xml_node properties = xml.FindElement(L"presentation/properties")) {
    if (pugi::xml_node video = properties.child("videocloud")) {
      pugi::xml_node target = isScreen ? properties.child("screencloud") : video;
      if (target) SetCloudText(target, text);
    } else {
      // Both elements are made together, the other one empty. If the screen video is uploaded
      // first, the later camera upload finds videocloud in place and fills it through the branch
      // above.
      AppendCloudElement(properties, isScreen ? "screencloud" : "videocloud", text);
      AppendCloudElement(properties, isScreen ? "videocloud" : "screencloud", "");
    }
  }
  return SaveDescription(xml);
}

int AddScreenMobilePath(const std::wstring& description, const std::wstring& value) {
  LOG(INFO) << "AddScreenMobilePath";
  CXmlFile xml;
  if (!xml.Load(description)) return -1;
  const std::string text = platform::ToUtf8(value);
  if (pugi::xml_node properties = xml.FindElement(L"presentation/properties")) {
    // Independent of the pair that AddVideoPath handles; a repeated upload overwrites the value
    // and adds no second element.
    if (pugi::xml_node mobile = properties.child("screenmobilecloud")) {
      SetCloudText(mobile, text);
    } else {
      AppendCloudElement(properties, "screenmobilecloud", text);
    }
  }
  return SaveDescription(xml);
}

int AddShareURLToConfig(const std::wstring& configPath, const std::wstring& url) {
  LOG(INFO) << "AddShareURLToConfig";
  CXmlFile xml;
  if (!xml.Load(configPath)) return -1;
  const std::string text = platform::ToUtf8(url);
  if (pugi::xml_node config = xml.FindElement(L"config")) {
    pugi::xml_node share = config.child("shareurl");
    // Created just when missing, so sharing again replaces the address in the same element.
    if (!share) share = config.append_child("shareurl");
    share.text().set(text.c_str());
  }
  if (xml.Save()) return 0;
  LOG(ERROR) << "AddShareURLToConfig: config.xml could not be written";
  return -1;
}

int GetCourseDuration(const std::wstring& folder) {
  int seconds = 0;
  CFolderWalker walker(folder);
  std::wstring path;
  bool isFolder = false;
  while (walker.Next(path, &isFolder, /*descend=*/true)) {
    // Each file is passed on, whatever its name; those that aren't descriptions add 0.
    if (walker.Current()->type == platform::EntryType::File) seconds += GetDescriptionDuration(path);
  }
  return seconds;
}

int GetDescriptionDuration(const std::wstring& path) {
  // The whole path is searched, not just the file name, so a folder with "_backup" in its name
  // excludes what lies below it. This keeps copies from being counted twice.
  if (path.find(L"_backup", 1) != std::wstring::npos) return 0;
  if (path.find(L"tavixPresentation.xml", 1) == std::wstring::npos) return 0;
  CXmlFile xml;
  if (!xml.Load(path)) return 0;
  // pugixml gives an empty text for a missing element, so a description without a total time
  // counts as 0 seconds.
  const std::string total = xml.FindElement(L"presentation/properties/totaltime").text().get();
  return total.empty() ? 0 : TimeStringToSeconds(total);
}
