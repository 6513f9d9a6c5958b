// Writes the course files of a test course with the course model's own writers, as a recording
// leaves them:
//   make_player_course chapter FOLDER MODE SECONDS TITLE [--thumbs] [--slide SECOND TITLE]...
//                      [--section TIME TITLE]...
//     the chapter's data/tavixPresentation.xml and data/mark.xml (slides at their recording
//     seconds, thumbnails as thumb/slide_<n>.jpg with --thumbs), then the chapters (sections)
//     as the clip editor adds them;
//   make_player_course package FOLDER MODE NAME
//     config.xml, index.htm and imsmanifest.xml of the course folder.
// MODE is the record mode: 0 camera and screen, 1 camera only, 2 screen only.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "course/CourseUtil.h"
#include "course/WindowTitleTree.h"
#include "platform/text.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: make_player_course chapter FOLDER MODE SECONDS TITLE [--thumbs] "
               "[--slide SECOND TITLE]... [--section TIME TITLE]...\n"
               "       make_player_course package FOLDER MODE NAME\n");
  return 2;
}

std::wstring W(const char* text) { return platform::FromUtf8(text); }

int WriteChapter(const std::string& folder, int mode, int seconds, const char* title, int argc,
                 char** argv) {
  CWindowTitleTree tree;
  tree.SetXmlPath(W((folder + "/data/tavixPresentation.xml").c_str()));
  tree.SetMarkXmlPath(W((folder + "/data/mark.xml").c_str()));
  tree.SetTitle(W(title));
  tree.SetUserName(L"tester");
  tree.SetRecordModel(mode);
  tree.SetTeacherName(L"王老师");
  if (!tree.CreateXml() || !tree.CreateMarkXml()) return 1;
  struct Section {
    std::string time, title;
  };
  std::vector<Section> sections;
  for (int i = 0; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--thumbs") {
      tree.SetThumbPath(W((folder + "/thumb").c_str()));
    } else if (option == "--slide" && i + 2 < argc) {
      tree.SetCurTime(std::atoi(argv[i + 1]));
      if (tree.AddSlide(W(argv[i + 2]), L"") != 0) return 1;
      i += 2;
    } else if (option == "--section" && i + 2 < argc) {
      sections.push_back({argv[i + 1], argv[i + 2]});
      i += 2;
    } else {
      return Usage();
    }
  }
  tree.SetCurTime(seconds);
  if (!tree.SaveProperties()) return 1;
  if (sections.empty()) return 0;

  // The clip editor's form: id, hidden, time, scormid (CDATA), title.
  const std::string path = folder + "/data/tavixPresentation.xml";
  pugi::xml_document doc;
  if (!doc.load_file(path.c_str(), pugi::parse_default | pugi::parse_declaration)) return 1;
  pugi::xml_node chapters = doc.child("presentation").child("chapters");
  int id = 0;
  for (const Section& section : sections) {
    pugi::xml_node chapter = chapters.append_child("chapter");
    chapter.append_attribute("id") = ++id;
    chapter.append_child("hidden").text().set("false");
    chapter.append_child("time").text().set(section.time.c_str());
    chapter.append_child("scormid").append_child(pugi::node_cdata)
        .set_value(("S_1_" + std::to_string(id - 1)).c_str());
    chapter.append_child("title").text().set(section.title.c_str());
  }
  return doc.save_file(path.c_str(), "\t", pugi::format_indent, pugi::encoding_utf8) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  const std::string command = argv[1];
  const std::string folder = argv[2];
  const int mode = std::atoi(argv[3]);
  if (command == "chapter" && argc >= 6) {
    return WriteChapter(folder, mode, std::atoi(argv[4]), argv[5], argc - 6, argv + 6);
  }
  if (command == "package" && argc == 5) {
    return WriteCoursePackage(W(argv[4]), W(folder.c_str()), mode != 0) == 0 ? 0 : 1;
  }
  return Usage();
}
