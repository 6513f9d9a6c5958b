/*
 * Writes a record's description file and its small companion version.xml. InitXml comes first: it
 * sets the path the other methods use and builds the document in doc_, which AddSlide and
 * SaveProperties then extend and save whole each time. loaded_ tells whether that first save
 * worked, and both refuse to write without it.
 */
#include "WindowTitleTree.h"

#include <glog/logging.h>

#include <cstdio>

#include "course/WindowTitleTree.h"
#include "platform/settings.h"
#include "platform/text.h"

namespace tutorstation {
namespace {

// Prepended because an XML declaration must come before everything else, and the template has
// already filled the document.
void AddDeclaration(pugi::xml_document& doc) {
  pugi::xml_node decl = doc.prepend_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
}

}  // namespace

// Negative times count as 0. Hours do not wrap at a day, and two digits are only the minimum: 3725
// gives "01:02:05", 360000 gives "100:00:00".
std::string FormatClock(long long seconds) {
  if (seconds < 0) seconds = 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                seconds % 60);
  return text;
}

bool CWindowTitleTree::InitXml(const std::string& descriptionPath, const std::string& creationDate) {
  LOG_IF(INFO, logged_) << "CWindowTitleTree::InitXml";
  descriptionPath_ = descriptionPath;
  // -1 stands for "no slide yet", so a new record's first slide is taken whatever its time.
  lastSlideSeconds_ = -1;
  doc_.Clear();
  pugi::xml_document& doc = doc_.Document();
  // The console's template; the publisher's name and address are the station's settings.
  if (!::LoadDescriptionTemplate(doc)) {
    LOG(ERROR) << "the description's template does not parse";
    loaded_ = false;
    return false;
  }
  AddDeclaration(doc);
  // An element the template lacks is passed over silently: pugixml returns a null node, on which
  // these calls do nothing.
  pugi::xml_node properties = doc.child("presentation").child("properties");
  properties.child("creationdate").text().set(creationDate.c_str());
  auto& settings = platform::Settings::Instance();
  properties.child("publisher").text().set(
      settings.Get("tutorstation.publisher", "Tavix").c_str());
  properties.child("publisherURL").text().set(
      settings.Get("tutorstation.publisher_url", "https://www.tavix.example").c_str());
  loaded_ = doc_.SaveAs(platform::FromUtf8(descriptionPath_));
  if (!loaded_) LOG(WARNING) << "Save tavixPresentation.xml failed.";
  return loaded_;
}

// "/a/b/x.xml" gives "/a/b/version.xml"; a path without a slash gives the bare name, relative to
// the working directory.
std::string CWindowTitleTree::versionPath() const {
  const std::size_t slash = descriptionPath_.rfind('/');
  return (slash == std::string::npos ? std::string() : descriptionPath_.substr(0, slash + 1)) +
         "version.xml";
}

// Uses a document of its own, so doc_ and loaded_ stay as they are. Only the path comes from
// InitXml.
bool CWindowTitleTree::InitVersion() {
  LOG_IF(INFO, logged_) << "CWindowTitleTree::InitVersion";
  CXmlFile version;
  pugi::xml_document& doc = version.Document();
  AddDeclaration(doc);
  doc.append_child("record");
  if (!version.SaveAs(platform::FromUtf8(versionPath()))) {
    LOG(WARNING) << "save version.xml failed";
    return false;
  }
  return true;
}

bool CWindowTitleTree::AddSlide(const std::string& title, const std::string& thumb,
                                long long elapsedSeconds) {
  pugi::xml_node slides = doc_.Document().child("presentation").child("slides");
  if (!loaded_ || !slides) {
    LOG(WARNING) << "Invalid format in tavixPresentation.xml.";
    return false;
  }
  // After a slide at 10 s, one at 11 s is dropped and one at 12 s is taken. A time before the last
  // slide's is dropped too.
  if (lastSlideSeconds_ != -1 && elapsedSeconds < lastSlideSeconds_ + 2) return false;
  // Ids start at 1 and follow on from the slides already in the document.
  int count = 0;
  for (pugi::xml_node s = slides.child("slide"); s; s = s.next_sibling("slide")) ++count;
  pugi::xml_node slide = slides.append_child("slide");
  slide.append_attribute("id") = count + 1;
  slide.append_child("hidden").text().set("false");
  slide.append_child("thumb").text().set(thumb.c_str());
  slide.append_child("file");
  slide.append_child("title").append_child(pugi::node_cdata).set_value(title.c_str());
  const std::string time = FormatClock(elapsedSeconds);
  LOG_IF(INFO, logged_) << "slide " << count + 1 << " at " << time;
  slide.append_child("time").text().set(time.c_str());
  lastSlideSeconds_ = elapsedSeconds;
  // Saving after each slide keeps the file current during the recording. If a save fails, the
  // slide stays in doc_ and goes out with the next one that succeeds.
  if (!doc_.SaveAs(platform::FromUtf8(descriptionPath_))) {
    LOG(WARNING) << "Save tavixPresentation.xml failed.";
    return false;
  }
  return true;
}

// Setting the text replaces the old value, so a second call simply overwrites the total.
bool CWindowTitleTree::SaveProperties(long long totalSeconds) {
  if (!loaded_) return false;
  pugi::xml_node properties = doc_.Document().child("presentation").child("properties");
  properties.child("totaltime").text().set(FormatClock(totalSeconds).c_str());
  return doc_.SaveAs(platform::FromUtf8(descriptionPath_));
}

}  // namespace tutorstation
