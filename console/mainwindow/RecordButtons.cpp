/*
 * Turns a record button and its sub-button into the recording model and station flags.
 */
#include "RecordButtons.h"

std::optional<RecordChoice> ChooseRecordMode(RecordButton button, int sub) {
  if (sub != 1 && sub != 2) return std::nullopt;
  // kScreen with sub 2 gives 2, 1, 1; kCamera with sub 2 gives 1, 0, 1.
  const bool remote = sub == 2;
  switch (button) {
    case RecordButton::kCameraAndScreen:
      return RecordChoice{0, remote, remote, remote ? "三分屏-远程" : "三分屏-本地"};
    case RecordButton::kScreen:
      return RecordChoice{2, remote, remote, remote ? "录屏幕-远程" : "录屏幕-本地"};
    case RecordButton::kCamera:
      return RecordChoice{1, 0, remote, remote ? "录人像-远程" : "录人像-本地"};
  }
  return std::nullopt;
}
