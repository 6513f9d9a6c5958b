/*
 * Maps a hot key's id and the recording state to an action or a name, keeping nothing between
 * calls; an unknown id gives None or an empty name.
 */
#include "HotKeyGate.h"

namespace recordwindow {

HotKeyAction DecideHotKey(int hotKeyId, int recordState) {
  // A second F10 during a stop finds state 4 here and yields None.
  const bool underWay = recordState == kStateRecording || recordState == kStatePaused;
  switch (hotKeyId) {
    case kHotKeyStop:
      return underWay ? HotKeyAction::Stop : HotKeyAction::None;
    case kHotKeyPause:
      return underWay ? HotKeyAction::Pause : HotKeyAction::None;
    case kHotKeyMark:
      return recordState == kStateRecording ? HotKeyAction::Mark : HotKeyAction::None;
    default:
      return HotKeyAction::None;
  }
}

std::wstring HotKeyName(int hotKeyId) {
  switch (hotKeyId) {
    case kHotKeyStop: return L"F10";
    case kHotKeyPause: return L"F9";
    case kHotKeyMark: return L"F6";
    default: return {};
  }
}

}  // namespace recordwindow
