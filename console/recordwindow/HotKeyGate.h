// What a global hot key does in a recording state: F10 stops and F9 pauses or continues while
// a recording is under way (running or paused); F6 marks only while it runs. During a stop
// every key is ignored. An ignored key queues no usage event.
#pragma once

#include <string>

namespace recordwindow {

inline constexpr int kHotKeyStop = 0x2002;   // F10
inline constexpr int kHotKeyPause = 0x2003;  // F9
inline constexpr int kHotKeyMark = 0x2004;   // F6

// g_nRecordState's values.
inline constexpr int kStateIdle = 0;
inline constexpr int kStateRecording = 2;
inline constexpr int kStatePaused = 3;
inline constexpr int kStateStopping = 4;  // from the stop's first moment to its end

enum class HotKeyAction { None, Stop, Pause, Mark };

HotKeyAction DecideHotKey(int hotKeyId, int recordState);
// "F10", "F9", "F6": the course-name field of the "hotKey" usage event; "" for other ids.
std::wstring HotKeyName(int hotKeyId);

}  // namespace recordwindow
