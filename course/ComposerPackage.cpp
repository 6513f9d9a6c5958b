/*
 * Writes the three files that let a recorded course be played as a package: imsmanifest.xml,
 * index.htm and config.xml. WriteComposerPackage runs the three writers one after another on the
 * same course folder and joins their results into one. The manifest is built from a scan of the
 * folder, with an item and a resource for each chapter and section, tied together by a shared id.
 * The config starts from a fixed template and takes over the share link of an existing file. The
 * total time it records is passed in; ComposerTotalSeconds can read one from the first chapter's
 * data.
 */
#include "course/ComposerPackage.h"

#include <filesystem>

#include <glog/logging.h>

#include "PackageWriting.h"
#include "course/CourseUtil.h"
#include "course/TimeTexts.h"
#include "platform/files.h"
#include "platform/text.h"
#include "xml/XmlFile.h"

namespace {

using platform::ToUtf8;

// The navigates element is empty here and gets its single entry in CreateConfigXml.
constexpr char kConfigTemplate[] = R"(<config>
	<global>
		<!--视频类型-->
		<video_type>jml</video_type>
		<!--是否开启无障碍操作-->
		<barrier_free>false</barrier_free>
		<!--是否显示隐藏节点-->
		<show_hidden>false</show_hidden>
		<!--是否记录隐藏节点-->
		<rec_hidden>false</rec_hidden>
		<!--视频窗口位置在右侧-->
		<video_pos_right>false</video_pos_right>
		<!--是否测试使用-->
		<is_test>false</is_test>
	</global>
	<scorm>
		<!--multi:多节点, single:单节点-->
		<type>single</type>
		<!--自动提交间隔时间，建议5 ~ 10-->
		<commit_interval>5</commit_interval>
		<!--节点完成比例，建议0.5 ~ 0.9-->
		<pass_percent>0.7</pass_percent>
	</scorm>
	<navigates></navigates>
</config>)";

// Ends with the closing head tag, so whoever uses it must have opened the head and must go on with
// the body.
constexpr char kIndexStyle[] =
    "<style>body {font-family:微软雅黑;text-align:center;background:#eef3fa;margin:0}"
    "a {text-decoration:none;font-size:20px;width:100%;height:42px;line-height:42px;display:block;"
    "color:#333;}"
    "li span{width:10px;height:10px;background:url(model/images/m_03.png) no-repeat;"
    "position:relative;top:17px;left:7px;display:block;float:left;}"
    "ul.list{list-style-type:none;padding:0;margin:0;}"
    "ul.list li{padding:6px 2px 6px 16px;border-bottom:1px solid #ddd}"
    "ul.list li:hover{background-color:#ccc}ul.list li:last-child{border-bottom:none}"
    ".wrapper{box-shadow:0 4px 8px 0 rgba(0,0,0,0.2),0 6px 20px 0 rgba(0,0,0,0.19)!important;"
    "color:#000!important;background-color:#fff!important;margin:0 auto;width:99.99999%;}"
    "@media only screen and (min-width:993px){.wrapper.l8{width:993px;}}.list-title{color:#fff"
    "!important;background-color:#2196F3!important;font-size:30px;padding:25px 5px!important;}"
    "</style></head>";

// The letters of the k-th chapter folder: base 26, "A" to "Z" as digits.
std::wstring Letters(int k) {
  // An id such as A100 loses its last three characters and leaves A, so the cut depends on the
  // suffix keeping that length.
  const std::wstring id = ScormIdOf(k);
  return id.substr(0, id.size() - 3);  // without ScormIdOf's "100"
}

// The id passed in must already carry the R_ prefix, because items refer to their resource as R_
// plus their own id.
void AddResource(pugi::xml_node resources, const std::string& id, const std::string& href) {
  pugi::xml_node resource = resources.append_child("resource");
  resource.append_attribute("identifier") = id.c_str();
  resource.append_attribute("type") = "webcontent";
  // Every page is a player that reports to the learning-management system.
  resource.append_attribute("adlcp:scormtype") = "sco";
  resource.append_attribute("href") = href.c_str();
  resource.append_child("file").append_attribute("href") = href.c_str();
}

// With an empty before node the item goes to the end of the parent. Chapters pass the metadata
// node instead, because the manifest format wants items ahead of metadata.
pugi::xml_node AddItem(pugi::xml_node parent, pugi::xml_node before, const std::string& id,
                       const std::string& title) {
  pugi::xml_node item = before ? parent.insert_child_before("item", before)
                               : parent.append_child("item");
  item.append_attribute("identifier") = id.c_str();
  item.append_attribute("identifierref") = ("R_" + id).c_str();
  item.append_attribute("isvisible") = "true";
  item.append_child("title").text().set(title.c_str());
  return item;
}

}  // namespace

// Returns false without touching an existing manifest when the folder is missing or the scan
// fails, since saving is the last step.
bool CreateChapterXML(const std::wstring& courseFolder, const std::wstring& courseName) {
  LOG(INFO) << "CCourseXml::CreateChapterXML";
  std::error_code ec;
  // The error_code form makes an unreachable path count as no directory instead of throwing.
  if (!std::filesystem::is_directory(ToUtf8(courseFolder), ec)) {
    LOG(ERROR) << "课程路径错误 " << ToUtf8(courseFolder);
    return false;
  }
  CCourseUtil scan(courseName);
  if (scan.LoadChapterInfo(courseFolder) != 0) {
    LOG(ERROR) << "加载课程错误 " << ToUtf8(courseFolder);
    return false;
  }
  pugi::xml_document doc;
  doc.load_string(package::kManifestTemplate);
  pugi::xml_node manifest = doc.child("manifest");
  pugi::xml_node organization = manifest.child("organizations").child("organization");
  pugi::xml_node metadata = organization.child("metadata");
  pugi::xml_node resources = manifest.child("resources");
  organization.insert_child_before("title", metadata).text().set(package::Title(courseName).c_str());

  package::ManifestIds ids;
  ids.Reserve(L"SingleCourseManifest");
  ids.Reserve(L"TOC0");
  // The letters of every chapter are reserved before the first section id is requested, so ids for
  // early chapters are chosen with the later letters already taken.
  for (std::size_t k = 0; k < scan.Chapters().size(); ++k) ids.Reserve(Letters(int(k)));
  for (std::size_t k = 0; k < scan.Chapters().size(); ++k) {
    const ChapterInfo& chapter = scan.Chapters()[k];
    const std::wstring letters = Letters(int(k));
    // The folder name is encoded on its own and the slash added afterwards, so the separator stays
    // a separator.
    const std::string href = package::EncodeSegment(ToUtf8(chapter.folder)) + "/index.html";
    pugi::xml_node item = AddItem(organization, metadata, ToUtf8(letters),
                                  package::Title(chapter.title));
    AddResource(resources, "R_" + ToUtf8(letters), href);
    // A chapter without sections still gets one playable child, with an id based on its folder
    // name and a fixed position in the link.
    if (chapter.sections.empty()) {
      const std::string id = ToUtf8(ids.Section(chapter.folder + L"_1_1", letters, 1));
      AddItem(item, {}, id, "教师屏幕");
      AddResource(resources, "R_" + id, href + "#1_0");
    }
    int index = 0;
    for (const SectionInfo& section : chapter.sections) {
      // The counter is raised before use, so sections count from 1 and start again in each
      // chapter.
      const std::string id = ToUtf8(ids.Section(section.scormId, letters, ++index));
      AddItem(item, {}, id, package::Title(section.title));
      // The part after # joins the zero-based chapter index and the section's parsed time: time
      // value 90 in the second chapter gives #1_90.
      AddResource(resources, "R_" + id,
                  href + "#" + std::to_string(k) + "_" +
                      std::to_string(ParseFixedTime(section.time)));
    }
  }
  if (!package::SaveDocument(doc, ToUtf8(courseFolder + L"/imsmanifest.xml"))) {
    LOG(ERROR) << "Save imsmanifest.xml Failed.";
    return false;
  }
  return true;
}

int CreateIndexHtm(const std::wstring& path, const std::wstring& courseName) {
  // The name is placed in the title and in the heading, so it is escaped once for both.
  const std::string name = package::HtmlEscape(ToUtf8(courseName));
  // The page holds two li elements, the heading and the one chapter, so the script's count of 2
  // holds and the browser moves straight on to 001/index.html. Another li would stop that jump;
  // the visible link serves browsers without scripts.
  const std::string page =
      "<html><head><meta charset=\"utf-8\" name=\"viewport\" content=\"width=device-width, "
      "initial-scale=1.0, minimum-scale=1.0, maximum-scale=1.0,user-scalable=no\"><title>" +
      name + "</title>" + kIndexStyle +
      "<body><div class=\"wrapper l8\"><ul class=\"list\"><li class=\"list-title\">" + name +
      "</li><li><span></span><a href=\"001/index.html\">001</a></li></ul></div>"
      "<script language=\"JavaScript\">var courses=document.getElementsByTagName(\"li\");"
      "if (courses.length==2) {window.location.href = \"001/index.html\";}</script>"
      "</body></html>";
  if (!platform::WriteFileAtomic(ToUtf8(path), page)) {
    LOG(ERROR) << "Create index.htm failed.";
    return -1;
  }
  return 0;
}

int CreateConfigXml(const std::wstring& path, const std::wstring& courseName,
                    std::int64_t totalSeconds) {
  pugi::xml_document doc;
  // pugixml drops comments by default; parse_comments keeps the template's explanations in the
  // saved file.
  if (!doc.load_string(kConfigTemplate, pugi::parse_default | pugi::parse_comments)) {
    LOG(ERROR) << "Create config failed.";
    return -1;
  }
  pugi::xml_node navigate = doc.child("config").child("navigates").append_child("navigate");
  navigate.append_attribute("path") = "001";
  navigate.append_attribute("type") = "2";
  navigate.append_attribute("scoId") = "A100";
  navigate.append_attribute("duration") = ToUtf8(FormatSeconds(totalSeconds)).c_str();
  // CDATA lets a course name with & or < stand in the file as typed.
  navigate.append_child("title").append_child(pugi::node_cdata).set_value(
      ToUtf8(courseName).c_str());
  // The share link that the upload wrote into the old file stays.
  const std::string file = ToUtf8(path);
  pugi::xml_document old;
  std::error_code ec;
  // Only the share link is taken over; other changes in the old file are replaced by the template.
  // If the old file does not parse, it is first copied aside, and a failed copy stops the write so
  // that its content is not lost. A file that does not exist is no error.
  if (old.load_file(file.c_str())) {
    if (pugi::xml_node shareUrl = old.child("config").child("shareurl")) {
      // The copy is deep and belongs to the new document, so it outlives the old one.
      doc.child("config").append_copy(shareUrl);
    }
  } else if (std::filesystem::exists(file, ec) && platform::CopyAsideBroken(file).empty()) {
    LOG(ERROR) << "Create config failed: " << file << " does not parse and cannot be kept aside";
    return -1;
  }
  if (!package::SaveDocument(doc, file, "utf-8")) {
    LOG(ERROR) << "Create config failed.";
    return -1;
  }
  return 0;
}

std::int64_t ComposerTotalSeconds(const std::wstring& courseFolder) {
  CXmlFile description;
  // A description that cannot be loaded gives 0, which callers cannot tell from a course of zero
  // length.
  if (!description.Load(courseFolder + L"/001/data/tavixPresentation.xml")) return 0;
  std::wstring total;
  description.GetChildValue(L"presentation/properties", L"totaltime", total);
  return ParseTimeText(total);
}

// Each writer runs even if an earlier one failed, so one call can leave some files new and others
// old. Joining with | keeps a failure: 0 | -1 is -1, and later successes do not clear it.
int WriteComposerPackage(const std::wstring& courseName, const std::wstring& courseFolder,
                         std::int64_t totalSeconds) {
  int result = CreateChapterXML(courseFolder, courseName) ? 0 : -1;
  result |= CreateIndexHtm(courseFolder + L"/index.htm", courseName);
  result |= CreateConfigXml(courseFolder + L"/config.xml", courseName, totalSeconds);
  return result == 0 ? 0 : -1;
}
