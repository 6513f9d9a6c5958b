// The names of one build of the add-in: SlideHook reports to the console's recording window,
// SlideHookTutor to the teacher station.
#pragma once

namespace slidehook {

struct AddinIdentity {
  const char* progId;        // version-independent: "SlideHook.Connect"
  const char* classId;       // "{…}"
  const char* typeLibrary;   // "{…}"
  const char* receiver;      // the window the slide texts go to
  const char* extensionId;   // the office extension's identifier
  const char* implementation;  // the UNO implementation name of the job
};

inline constexpr AddinIdentity kSlideHook{
    "SlideHook.Connect",
    "{F95AF35B-D335-4C6A-9AD6-D8F3F359D8B7}",
    "{13F45525-ECD3-4918-956B-F1CC693C785E}",
    "SlideHookReceiveDlg",
    "com.tavix.slidehook",
    "com.tavix.slidehook.Job",
};

inline constexpr AddinIdentity kSlideHookTutor{
    "SlideHookTutor.Connect",
    "{6C1D2E8A-3F4B-4E5C-9A7D-2B8E1F0C3D5A}",
    "{13F45525-ECD3-4918-956B-F1CC693C785E}",
    "SlideHookReceiveTeacherDlg",
    "com.tavix.slidehooktutor",
    "com.tavix.slidehooktutor.Job",
};

}  // namespace slidehook
