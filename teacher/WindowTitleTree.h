// The station's course description: "tavixPresentation.xml" (from the course model's template)
// and "version.xml" of one slide record, in the layout the console unpacks. Titles come in as values and go into CDATA
// sections by the XML library, so no title can change the document's structure.
#pragma once

#include <string>

#include "xml/XmlFile.h"

namespace tutorstation {

class CWindowTitleTree {
 public:
  // A fresh description at `descriptionPath` with the creation date and publisher; false when
  // it cannot be saved.
  bool InitXml(const std::string& descriptionPath, const std::string& creationDate);
  // An empty "record" document as "version.xml" beside the description.
  bool InitVersion();
  // One slide entry at `elapsedSeconds` of recording time. A slide less than 2 s after the last
  // one written is dropped (false); `thumb` is relative to the record folder, may be empty.
  bool AddSlide(const std::string& title, const std::string& thumb, long long elapsedSeconds);
  // The total time at the stop.
  bool SaveProperties(long long totalSeconds);

  // Whether its steps are logged (not for records that come faster than a teacher's).
  void SetLogged(bool logged) { logged_ = logged; }

  const std::string& descriptionPath() const { return descriptionPath_; }
  std::string versionPath() const;

 private:
  CXmlFile doc_;
  std::string descriptionPath_;
  long long lastSlideSeconds_ = -1;
  bool loaded_ = false;
  bool logged_ = true;
};

// "%02d:%02d:%02d" of hours, minutes and seconds.
std::string FormatClock(long long seconds);

}  // namespace tutorstation
