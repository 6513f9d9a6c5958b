/*
 * Reads a course description into the shared state and writes it back from there. Load parses a
 * file, the two Read methods copy its values out, and Save builds a new document from a template
 * rather than editing the loaded one. Slides, course name and lecturer live in the shared
 * ComposerState, while chapters, total time and the other properties are kept here. SetTotalTime
 * has to come before Save, because the total decides which chapters are written.
 */
#include "CourseXml.h"

#include <ctime>

#include <glog/logging.h>

#include "course/ComposerPackage.h"
#include "course/TimeTexts.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/text.h"
#include "xml/NodeText.h"

namespace composer {

namespace {

using platform::FromUtf8;
using platform::ToUtf8;

constexpr char kPublisher[] = "Tavix";
constexpr char kPublisherUrl[] = "https://www.tavix.example/";

// SaveProperties and the Add methods look these elements up by name and fill them, so an element
// renamed here must be renamed there too.
constexpr char kDescriptionTemplate[] = R"(<presentation>
	<properties>
		<publisher></publisher>
		<publisherURL></publisherURL>
		<version></version>
		<userName></userName>
		<title></title>
		<creationdate></creationdate>
		<totaltime></totaltime>
		<video></video>
		<screen></screen>
		<caption></caption>
		<videocloud><![CDATA[]]></videocloud>
		<screencloud><![CDATA[]]></screencloud>
		<type>1</type>
		<powerpointfile>01.ppt</powerpointfile>
		<copyright><![CDATA[]]></copyright>
	</properties>
	<presenter>
		<name><![CDATA[]]></name>
		<company><![CDATA[]]></company>
		<phone><![CDATA[]]></phone>
		<email><![CDATA[]]></email>
	</presenter>
	<slides></slides>
	<chapters></chapters>
</presentation>)";

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

std::wstring TextOf(pugi::xml_node node) { return FromUtf8(node.text().get()); }

}  // namespace

// The path is worked out once, from the course folder known at construction. When the folder
// changes later, SetPath or Load has to supply the new path.
CCourseXml::CCourseXml(ComposerState& state)
    : state_(state), path_(state.courseFolder + L"/001/data/tavixPresentation.xml") {}

bool CCourseXml::Load(const std::wstring& path) {
  // Kept even when parsing fails, so a later Save writes to this path.
  path_ = path;
  return xml_.Load(path);
}

bool CCourseXml::ReadProperties() {
  pugi::xml_node props = xml_.FindElement(L"presentation/properties");
  struct Field {
    const char* name;
    std::wstring* value;
  } fields[] = {{"version", &version_},         {"userName", &userName_},
                {"title", &title_},             {"copyright", &copyright_},
                {"creationdate", &creationDate_}, {"video", &video_},
                {"screen", &screen_},           {"caption", &caption_},
                {"videocloud", &videoCloud_},   {"screencloud", &screenCloud_},
                {"screenmobilecloud", &screenMobileCloud_}};
  for (const Field& field : fields) {
    // An absent element leaves its member as it was. With no properties element at all, pugixml
    // yields null nodes, nothing is read and the result is still true.
    if (pugi::xml_node node = props.child(field.name)) *field.value = TextOf(node);
  }
  if (state_.remake && props.child("userName")) state_.lecturer = userName_;
  return true;
}

bool CCourseXml::ReadSlidesAndChapters() {
  state_.slides.clear();
  const std::wstring chapterFolder = state_.courseFolder + L"/001/";
  for (pugi::xml_node slide : xml_.FindElement(L"presentation/slides").children("slide")) {
    TimeNode node;
    // A slide without an id gets -1.
    node.index = slide.attribute("id").as_int(-1);
    node.title = TextOf(slide.child("title"));
    node.thumb = TextOf(slide.child("thumb"));
    node.thumbnail = chapterFolder + node.thumb;
    if (pugi::xml_node file = slide.child("file")) {
      node.file = TextOf(file);
      node.picture = chapterFolder + node.file;
    }
    node.time = TextOf(slide.child("time"));
    node.hasTime = !node.time.empty();
    state_.slides.push_back(std::move(node));
  }
  chapters_.clear();
  for (pugi::xml_node chapter : xml_.FindElement(L"presentation/chapters").children("chapter")) {
    // The values follow the field order of ChapterRecord: id, title, time, scormid.
    chapters_.push_back({FromUtf8(chapter.attribute("id").value()), TextOf(chapter.child("title")),
                         TextOf(chapter.child("time")), TextOf(chapter.child("scormid"))});
  }
  return true;
}

void CCourseXml::InitXml() {
  xml_.Clear();
  xml_.Document().load_string(kDescriptionTemplate);
  pugi::xml_node props = xml_.FindElement(L"presentation/properties");
  xml::SetText(props.child("creationdate"), LocalTimeText());
  xml::SetText(props.child("publisher"), kPublisher);
  xml::SetText(props.child("publisherURL"), kPublisherUrl);
}

// The file names come from the slide's number, not from the stored paths: slide 3 becomes
// "images/slide_3.jpg" and "thumb/thumb_3.jpg". The exported pictures must therefore keep this
// naming.
void CCourseXml::AddSlide(const TimeNode& node) {
  pugi::xml_node slide = xml_.FindElement(L"presentation/slides").append_child("slide");
  slide.append_attribute("id") = node.index;
  xml::SetText(slide.append_child("hidden"), "false");
  xml::SetText(slide.append_child("file"), "images/slide_" + std::to_string(node.index) + ".jpg");
  xml::SetText(slide.append_child("thumb"), "thumb/thumb_" + std::to_string(node.index) + ".jpg");
  xml::SetCData(slide.append_child("title"), ToUtf8(node.title));
  xml::SetText(slide.append_child("time"), ToUtf8(node.time));
}

void CCourseXml::AddChapter(const ChapterRecord& record) {
  pugi::xml_node chapter = xml_.FindElement(L"presentation/chapters").append_child("chapter");
  chapter.append_attribute("id") = ToUtf8(record.id).c_str();
  xml::SetText(chapter.append_child("hidden"), "false");
  xml::SetText(chapter.append_child("time"), ToUtf8(record.time));
  xml::SetCData(chapter.append_child("scormid"), ToUtf8(record.scormid));
  xml::SetText(chapter.append_child("title"), ToUtf8(record.title));
}

void CCourseXml::SaveProperties() {
  pugi::xml_node props = xml_.FindElement(L"presentation/properties");
  xml::SetText(props.child("version"), ToUtf8(version_));
  // Lecturer and title are taken from the shared state, not from the userName_ and title_ read
  // earlier.
  xml::SetCData(props.child("userName"), ToUtf8(state_.lecturer));
  xml::SetCData(props.child("title"), ToUtf8(state_.courseName));
  xml::SetText(props.child("totaltime"), ToUtf8(FormatSeconds(totalSeconds_)));
  xml::SetCData(props.child("video"), "data/video.mp4");
  xml::SetCData(props.child("screen"), ToUtf8(screen_));
  xml::SetCData(props.child("caption"), ToUtf8(caption_));
  xml::SetCData(props.child("videocloud"), ToUtf8(videoCloud_));
  xml::SetCData(props.child("screencloud"), ToUtf8(screenCloud_));
  xml::SetCData(props.child("screenmobilecloud"), ToUtf8(screenMobileCloud_));
  // Replaces the 1 that stands in the template.
  xml::SetText(props.child("type"), "2");
  xml::SetCData(props.child("copyright"), ToUtf8(copyright_));
}

bool CCourseXml::Save() {
  if (state_.remake) {
    const std::string file = ToUtf8(path_);
    if (!Load(path_)) {
      // Its values are lost to the rewrite; the file itself is kept for whoever looks.
      if (platform::IsFile(file) && platform::CopyAsideBroken(file).empty()) {
        LOG(ERROR) << "CCourseXml::Save: " << file << " does not parse and cannot be kept aside";
        return false;
      }
    } else {
      ReadProperties();
    }
  }
  // Has to follow ReadProperties, since it clears the document those values are read from.
  InitXml();
  for (const TimeNode& node : state_.slides) {
    // Slides without a start time are left out of the description but stay in the state.
    if (node.hasTime) AddSlide(node);
  }
  for (const ChapterRecord& chapter : chapters_) {
    // Chapters that start after the end are dropped: with a total of 600 seconds, "00:10:00" is
    // kept and "00:10:01" is not.
    if (ParseTimeText(chapter.time) <= totalSeconds_) AddChapter(chapter);
  }
  SaveProperties();
  if (!xml_.SaveAs(path_)) {
    LOG(ERROR) << "CCourseXml::Save: " << ToUtf8(path_) << " was not written";
    return false;
  }
  // The package is made from the description just written, so it names this save's chapters.
  if (!state_.remake) WriteComposerPackage(state_.courseName, state_.courseFolder, totalSeconds_);
  return true;
}

}  // namespace composer
