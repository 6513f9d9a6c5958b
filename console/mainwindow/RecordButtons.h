// What the three record buttons set before the recording window opens.
#pragma once

#include <optional>

enum class RecordButton { kCameraAndScreen, kScreen, kCamera };  // btn_sfp, btn_dsp, btn_single_camera

struct RecordChoice {
  int recordModel;     // g_nRecordModel: 0 camera and screen, 1 camera only, 2 screen only
  int remoteRecord;    // g_bRemoteRecord
  int remoteMode;      // g_bRemoteMode
  const char* logText;
};

// `sub` is the sub-button hit: 1 local, 2 teacher station; nothing for another value. The
// camera alone never comes from a station, so it clears the station flag for both.
std::optional<RecordChoice> ChooseRecordMode(RecordButton button, int sub);
