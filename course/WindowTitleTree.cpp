/*
 * Keeps two XML documents of a recorded chapter: the description with its slides, and a separate
 * one for marks. Each starts from a template, or the description is loaded from disk to be
 * continued. Slides and marks are then appended at the current time and saved at once, and
 * SaveProperties fills in title, length and the other properties. The two documents have their own
 * counters and last times, so they do not affect each other. Paths, record model and teacher name
 * must be set before the files are created.
 */
#include "course/WindowTitleTree.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <iterator>

#include <glog/logging.h>

#include "course/CourseUtil.h"
#include "platform/text.h"
#include "xml/NodeText.h"

namespace {

constexpr char kPublisher[] = "Tavix";
constexpr char kPublisherUrl[] = "https://www.tavix.example/";

// InitFromTemplate and SaveProperties look up these elements by name and do not append missing
// ones, so a renamed or removed element must be changed there too.
constexpr char kDescriptionTemplate[] = R"(<presentation>
	<properties>
		<publisher></publisher>
		<publisherURL>https://www.tavix.example/</publisherURL>
		<version></version>
		<userName><![CDATA[]]></userName>
		<title><![CDATA[]]></title>
		<creationdate></creationdate>
		<totaltime></totaltime>
		<video><![CDATA[data/video.mp4]]></video>
		<screen><![CDATA[data/screen.mp4]]></screen>
		<screenmobile><![CDATA[data/screen_mobile.mp4]]></screenmobile>
		<videocloud><![CDATA[]]></videocloud>
		<screencloud><![CDATA[]]></screencloud>
		<screenmobilecloud><![CDATA[]]></screenmobilecloud>
		<caption><![CDATA[]]></caption>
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

// Differs from the description by the `marks` element, which AddMark needs as its parent, and by
// having no `screenmobile`.
constexpr char kMarkTemplate[] = R"(<presentation>
	<properties>
		<publisher></publisher>
		<publisherURL>https://www.tavix.example/</publisherURL>
		<version></version>
		<userName><![CDATA[]]></userName>
		<title><![CDATA[]]></title>
		<creationdate></creationdate>
		<totaltime></totaltime>
		<video><![CDATA[data/video.mp4]]></video>
		<screen><![CDATA[data/screen.mp4]]></screen>
		<videocloud><![CDATA[]]></videocloud>
		<screencloud><![CDATA[]]></screencloud>
		<screenmobilecloud><![CDATA[]]></screenmobilecloud>
		<caption><![CDATA[]]></caption>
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
	<marks></marks>
	<chapters></chapters>
</presentation>)";

using xml::SetCData;
using xml::SetText;

// Local time in the form CourseRecord keeps its times in. localtime_r fills the caller's own
// struct, so no static buffer is shared between threads.
std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tm);
  return text;
}

// The results match CourseRecord::CourseType: model 2 gives 4 (screen only), model 1 gives 5
// (camera only), and any other model gives 1 (camera and screen).
const char* TypeOfRecordModel(int model) { return model == 2 ? "4" : model == 1 ? "5" : "1"; }

// Fills the creation-time properties shared by both files and saves to `path`.
bool InitFromTemplate(CXmlFile& xml, const char* templ, const std::wstring& path, int recordModel,
                      const std::wstring& teacherName) {
  xml.Clear();
  if (!xml.Document().load_string(templ)) {
    LOG(ERROR) << "Init XML Failed";
    return false;
  }
  pugi::xml_node props = xml.FindElement(L"presentation/properties");
  SetText(props.child("creationdate"), LocalTimeText());
  SetText(props.child("publisher"), kPublisher);
  SetText(props.child("publisherURL"), kPublisherUrl);
  SetText(props.child("type"), TypeOfRecordModel(recordModel));
  SetCData(xml.FindElement(L"presentation/presenter/name"), platform::ToUtf8(teacherName));
  // A false result can therefore mean a failed save as well as a template that did not parse;
  // after a failed save the filled document is still in memory.
  return xml.SaveAs(path);
}

}  // namespace

// Gives the caller the bare template: creation date, type and presenter are still unset, as
// InitFromTemplate is not involved.
bool LoadDescriptionTemplate(pugi::xml_document& doc) {
  return static_cast<bool>(doc.load_string(kDescriptionTemplate));
}

std::wstring FormatDuration2(int seconds) {
  // Clamped so that a negative time gives "00:00:00" rather than minus signs inside the fields.
  if (seconds < 0) seconds = 0;
  wchar_t text[32];
  std::swprintf(text, 32, L"%02d:%02d:%02d", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
  return text;
}

bool CWindowTitleTree::CreateXml() { return InitXml(); }
bool CWindowTitleTree::CreateMarkXml() { return InitMarkXml(); }

bool CWindowTitleTree::LoadXml() {
  // A file that parses but has no properties element is refused as well. On failure the slide
  // count and last slide time keep their earlier values.
  if (!xml_.Load(xmlPath_) || !xml_.FindElement(L"presentation/properties")) return false;
  const auto slides = xml_.FindElement(L"/presentation/slides").children("slide");
  // The next slide continues the numbering: with three slides in the file, AddSlide gives id 4.
  // This relies on the existing ids running from 1 without gaps.
  slideCount_ = static_cast<int>(std::distance(slides.begin(), slides.end()));
  // -1 means no slide yet in this session, so the first new one is not held to the minimum
  // distance.
  lastSlideTime_ = -1;
  return true;
}

int CWindowTitleTree::SavedSeconds() const {
  const pugi::xml_node total = xml_.FindElement(L"presentation/properties/totaltime");
  // A missing or empty total time makes TimeTextToSeconds return -1, which becomes 0 here.
  return std::max(0, TimeTextToSeconds(platform::FromUtf8(total.text().get())));
}

bool CWindowTitleTree::InitXml() {
  LOG(INFO) << "CWindowTitleTree::InitXml";
  // The template has no slides, so numbering restarts at 1 and the first slide is accepted at any
  // time.
  slideCount_ = 0;
  lastSlideTime_ = -1;
  return InitFromTemplate(xml_, kDescriptionTemplate, xmlPath_, recordModel_, teacherName_);
}

bool CWindowTitleTree::InitMarkXml() {
  LOG(INFO) << "CWindowTitleTree::InitMarkXml";
  markCount_ = 0;
  lastMarkTime_ = -1;
  // A fresh document has no mark waiting to be saved; AddMark updates this flag with the result of
  // each save.
  marksSaved_ = true;
  return InitFromTemplate(markXml_, kMarkTemplate, markXmlPath_, recordModel_, teacherName_);
}

// Appends a slide at curTime_ and writes the whole file. -1 covers three cases: no slides element,
// too close to the previous slide, or a failed save. In the first two nothing is changed; after a
// failed save the slide stays in the document and the next successful save writes it, so adding it
// again would duplicate it.
int CWindowTitleTree::AddSlide(const std::wstring& title, const std::wstring& thumb) {
  pugi::xml_node slides = xml_.FindElement(L"/presentation/slides");
  if (!slides) {
    LOG(ERROR) << "Invalid format in tavixPresentation.xml.";
    return -1;
  }
  // Slides must be at least two seconds apart: after one at 10, a call at 11 is refused and one at
  // 12 accepted. A time before the last slide is refused too, since the difference is negative.
  if (lastSlideTime_ >= 0 && curTime_ - lastSlideTime_ < 2) return -1;
  ++slideCount_;
  pugi::xml_node slide = slides.append_child("slide");
  slide.append_attribute("id") = slideCount_;
  SetText(slide.append_child("hidden"), "false");
  std::string thumbText = platform::ToUtf8(thumb);
  // Without a given thumbnail the name is derived from the slide number, provided a thumbnail path
  // is set: slide 3 gets "thumb/slide_3.jpg". The count was raised above, so the number equals the
  // slide's id.
  if (thumbText.empty() && !thumbPath_.empty()) {
    thumbText = "thumb/slide_" + std::to_string(slideCount_) + ".jpg";
  }
  // The element is added even when there is no thumbnail, so every slide written here has the same
  // children.
  pugi::xml_node thumbNode = slide.append_child("thumb");
  if (!thumbText.empty()) SetText(thumbNode, thumbText);
  slide.append_child("file");
  SetCData(slide.append_child("title"), platform::ToUtf8(title));
  SetText(slide.append_child("time"), platform::ToUtf8(FormatDuration2(curTime_)));
  // Set before saving, so the two-second rule also applies after a failed save.
  lastSlideTime_ = curTime_;
  if (!xml_.SaveAs(xmlPath_)) {
    LOG(ERROR) << "Save tavixPresentation.xml failed.";
    return -1;
  }
  return 0;
}

// The text argument is ignored; a mark consists of an id and a time. Return values follow
// AddSlide: -1 for a missing parent, a mark too close to the last one, or a failed save.
int CWindowTitleTree::AddMark(const std::wstring&) {
  pugi::xml_node marks = markXml_.FindElement(L"/presentation/marks");
  if (!marks) {
    LOG(ERROR) << "Invalid format in mark.xml.";
    return -1;
  }
  // The same two-second rule as for slides, but measured from the last mark, so a slide and a mark
  // may share a second.
  if (lastMarkTime_ >= 0 && curTime_ - lastMarkTime_ < 2) return -1;
  ++markCount_;
  pugi::xml_node mark = marks.append_child("mark");
  mark.append_attribute("id") = markCount_;
  SetText(mark.append_child("time"), platform::ToUtf8(FormatDuration2(curTime_)));
  lastMarkTime_ = curTime_;
  // A later save writes the earlier marks too.
  marksSaved_ = markXml_.SaveAs(markXmlPath_);
  if (!marksSaved_) {
    LOG(ERROR) << "Save mark.xml failed.";
    return -1;
  }
  return 0;
}

// Takes the length from curTime_ at the moment of the call, so it has to run once the final time
// is set. It writes the whole document, including slides whose own save failed earlier.
bool CWindowTitleTree::SaveProperties() {
  pugi::xml_node props = xml_.FindElement(L"presentation/properties");
  if (!props) {
    LOG(ERROR) << "Invalid format in tavixPresentation.xml.";
    return false;
  }
  SetText(props.child("version"), TAVIX_VERSION_TEXT);
  SetCData(props.child("userName"), platform::ToUtf8(userName_));
  SetCData(props.child("title"), platform::ToUtf8(title_));
  SetText(props.child("totaltime"), platform::ToUtf8(FormatDuration2(curTime_)));
  SetCData(props.child("copyright"), platform::ToUtf8(copyRight_));
  // A recording with one stream blanks the other stream's path, in line with the type set by
  // TypeOfRecordModel: model 1 keeps the video, model 2 the screen. The remaining path then starts
  // at the course folder ("001/data/..."). Other models keep the paths already in the document.
  if (recordModel_ == 1) {
    SetCData(props.child("screen"), "");
    SetCData(props.child("video"), "001/data/video.mp4");
  } else if (recordModel_ == 2) {
    SetCData(props.child("video"), "");
    SetCData(props.child("screen"), "001/data/screen.mp4");
  }
  const bool ok = xml_.SaveAs(xmlPath_);
  if (!ok) LOG(ERROR) << "Save tavixPresentation.xml failed.";
  return ok;
}
