/*
 * Turns a record and the item's state bits into plain values and touches no control. Hover and
 * selection choose the colour and the icon number, CourseType the icon family, and Status the
 * publish button and picture. A course being published then gets its progress and loses its other
 * buttons.
 */
#include "CourseItemLook.h"

#include "ListViewCourse.h"

CourseItemLook LookOfCourse(const CourseRecord& record, unsigned state, int itemWidth) {
  CourseItemLook look;
  int icon = 1;
  look.textColor = "#444444";
  look.arrowSkin = "skin_img_arr_ico1";
  if (state & kItemHover) {
    look.textColor = "#51acbe";
    look.arrowSkin = "skin_img_arr_ico2";
    icon = 2;
  }
  if (state & kItemCheck) {  // the selection wins over the hover
    look.textColor = "#ffffff";
    look.arrowSkin = "skin_img_arr_ico3";
    icon = 3;
  }
  const char* type = record.CourseType == 1   ? "skin_listico_sfp%1"
                     : record.CourseType == 2 ? "skin_listico_ppt%1"
                                              : "skin_listico_dsp%1";
  // The icon number fills the %1, so a selected course of type 2 gets "skin_listico_ppt3".
  look.typeSkin = QString(type).arg(icon);

  switch (record.Status) {
    case 0:
      look.uploadText = "发布";
      look.uploadSkin = "skin_btn_upload";
      break;
    case 1:
      look.uploadText = "取消发布";
      look.uploadSkin = "skin_btn_upload";
      break;
    case 2:
      look.publishSkin = "skin_publish_fail_ico";
      look.uploadText = "重新发布";
      look.uploadSkin = "skin_btn_upload";
      break;
    case 3:
      look.publishSkin = "skin_publish_done_ico";
      look.uploadText = "分享";
      look.uploadSkin = "skin_btn_share";
      break;
    case 4:
      look.publishSkin = "skin_publish_refresh_ico";
      look.uploadText = "重新发布";
      look.uploadSkin = "skin_btn_upload";
      break;
    default:
      break;
  }
  look.tip = QString::fromStdWString(record.Name);
  if (record.Status == 1) {
    look.uploading = true;
    look.watchEnabled = look.cutEnabled = look.moreEnabled = false;
    look.progressText = record.UploadNotice.empty()
                            ? QString::asprintf("%.2f%%", record.UploadProgress)
                            : QString::fromStdWString(record.UploadNotice);
    // An item 400 pixels wide at 37.5 percent gets a bar of 150 pixels; the cast drops a fraction.
    look.barWidth = static_cast<int>(itemWidth * record.UploadProgress / 100.0);
    if (!record.UploadReason.empty()) look.tip += "\n" + QString::fromStdWString(record.UploadReason);
  }
  if (record.CourseType == 2) look.cutEnabled = false;  // a presentation course has no cut
  return look;
}
