// How one item of the course list looks for a record and the item's state bits: texts, skins,
// which buttons work and the upload bar's width.
#pragma once

#include "course/CourseList.h"

#include <QString>

#include <optional>

struct CourseItemLook {
  QString textColor;    // of the course name, the teacher and the upload percentage
  QString arrowSkin;    // btn_arr
  QString typeSkin;     // img_course_type
  QString publishSkin;  // img_publish_course_state; empty: no picture
  // btn_upload's text and skin; nothing: left as they are (a status the list does not know).
  std::optional<QString> uploadText;
  std::optional<QString> uploadSkin;
  bool watchEnabled = true;
  bool cutEnabled = true;
  bool moreEnabled = true;
  // Publishing (status 1): the percentage and the bar replace the teacher's name.
  bool uploading = false;
  QString progressText;  // "37.50%", or the notice of a file that waits or retries
  QString tip;           // the item's tip: the course name, and the notice's reason
  int barWidth = 0;      // pixels of the item's width
};

// `state`: kItemHover (1) and kItemCheck (4); `itemWidth` in pixels.
CourseItemLook LookOfCourse(const CourseRecord& record, unsigned state, int itemWidth);
