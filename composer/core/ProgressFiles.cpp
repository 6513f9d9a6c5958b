/*
 * Writes, reads and removes two small XML files, the progress file inside a course and the marker
 * in the config folder. Both go through WriteReadOnly, which builds the text in memory and hands
 * it to the platform's file writer. Readers return nothing when the file cannot be used, and the
 * marker's reader also removes a marker that names no folder.
 */
#include "ProgressFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <glog/logging.h>
#include <pugixml.hpp>

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/text.h"

namespace composer {

namespace {

using platform::ToUtf8;

constexpr unsigned kReadOnly = 0444;

bool RemoveFile(const std::string& path) {
  // A file that was never there counts as removed, so first writes and repeated removals succeed.
  if (std::remove(path.c_str()) == 0 || errno == ENOENT) return true;
  LOG(ERROR) << "remove " << path << ": " << std::strerror(errno);
  return false;
}

// Removes an earlier file, then writes the document read-only.
bool WriteReadOnly(const std::string& path, pugi::xml_document& doc) {
  // When the earlier file cannot be removed, nothing is written and the caller gets false.
  if (!RemoveFile(path)) return false;
  // The callers have filled the document by now, so the declaration has to be put in front of the
  // root element.
  pugi::xml_node decl = doc.prepend_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  // Collects pugixml's output in a string, because save may deliver it in several pieces.
  struct Writer : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
      out.append(static_cast<const char*>(data), size);
    }
  } writer;
  doc.save(writer, "\t", pugi::format_indent, pugi::encoding_utf8);
  return platform::WriteFileAtomic(path, writer.out, kReadOnly);
}

}  // namespace

std::wstring ProgressFilePath(const std::wstring& courseFolder) {
  return courseFolder + L"/001/data/CourseNodeInfo.xml";
}

bool WriteProgressFile(const std::wstring& courseFolder, int timed, int total) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("nodeinfo");
  root.append_child("doted").text().set(timed);
  root.append_child("total").text().set(total);
  return WriteReadOnly(ToUtf8(ProgressFilePath(courseFolder)), doc);
}

std::optional<int> ReadProgressTotal(const std::wstring& courseFolder) {
  pugi::xml_document doc;
  if (!doc.load_file(ToUtf8(ProgressFilePath(courseFolder)).c_str())) return std::nullopt;
  pugi::xml_node total = doc.child("nodeinfo").child("total");
  // A missing element is told apart from a total of 0; text that is no number reads as 0 through
  // as_int.
  if (!total) return std::nullopt;
  return total.text().as_int();
}

bool RemoveProgressFile(const std::wstring& courseFolder) {
  return RemoveFile(ToUtf8(ProgressFilePath(courseFolder)));
}

std::wstring MarkerPath(const std::wstring& configFolder) {
  // No separator is added, so configFolder must already end with one, unlike the course folder in
  // ProgressFilePath.
  return configFolder + L"DeckComposer.Unsave";
}

bool WriteUnsavedMarker(const std::wstring& configFolder, const UnsavedMarker& marker) {
  pugi::xml_document doc;
  pugi::xml_node root = doc.append_child("courseinfo");
  root.append_child("path").text().set(ToUtf8(marker.courseFolder).c_str());
  root.append_child("made").text().set(marker.made ? 1 : 0);
  return WriteReadOnly(ToUtf8(MarkerPath(configFolder)), doc);
}

std::optional<UnsavedMarker> ReadUnsavedMarker(const std::wstring& configFolder) {
  const std::string path = ToUtf8(MarkerPath(configFolder));
  // No marker is the ordinary case, so it returns without the warning and removal below.
  if (!platform::StatPath(path, false)) return std::nullopt;
  pugi::xml_document doc;
  UnsavedMarker marker;
  // A file that does not parse leaves marker.courseFolder empty and so falls into the removal
  // below.
  if (doc.load_file(path.c_str())) {
    pugi::xml_node root = doc.child("courseinfo");
    marker.courseFolder = platform::FromUtf8(root.child("path").text().get());
    // Only the value 1 counts as made; a marker without this element reads as false.
    marker.made = root.child("made").text().as_int() == 1;
  }
  if (marker.courseFolder.empty() || !platform::IsFolder(ToUtf8(marker.courseFolder))) {
    LOG(WARNING) << "the unsaved marker names no course folder (" << ToUtf8(marker.courseFolder)
                 << "); it is dropped";
    RemoveFile(path);
    return std::nullopt;
  }
  return marker;
}

bool RemoveUnsavedMarker(const std::wstring& configFolder) {
  const bool removed = RemoveFile(ToUtf8(MarkerPath(configFolder)));
  if (!removed) LOG(ERROR) << "删除未保存文件失败";
  return removed;
}

}  // namespace composer
