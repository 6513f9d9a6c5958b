// Small pieces the recording window's two sources (RecordDlg.cpp, RecordDlgStation.cpp) share.
#pragma once

#include <QString>

#include <string>

#include "platform/bus/messages.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "platform/ui/element.h"

namespace recordwindow::dlgparts {

// The microphone level's timer (every 200 ms).
inline constexpr int kTimerLevel = 2;

// The station's stream start, posted to the window: wParam its code, lParam its attempt.
inline constexpr platform::bus::MessageId kMsgStationPreview = platform::bus::WM_USER + 111;

inline QString ProgramImage(const char* name) {
  return QString::fromStdString(platform::ProgramFolder()) + "/images/" + name;
}

inline void Show(platform::ui::Element* e, bool visible) {
  if (e) e->setVisible(visible);
}

// The version of this build in four fields.
inline std::wstring FourFieldVersion() {
  return platform::FromUtf8(std::to_string(TAVIX_VERSION_MAJOR) + "." +
                            std::to_string(TAVIX_VERSION_MINOR) + "." +
                            std::to_string(TAVIX_VERSION_BUILD) + "." +
                            std::to_string(TAVIX_VERSION_REVISION));
}

}  // namespace recordwindow::dlgparts
