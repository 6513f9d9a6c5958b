// Whether an input of the recording window acts in a recording state. From the stop's first
// moment to its end nothing starts, pauses, marks or leaves (a second stop is refused by
// RecordSession::BeginStop): the stop's worker owns the recorders and the chapter's
// description meanwhile.
#pragma once

namespace recordwindow {

enum class RecordInput {
  Start,          // btn_start
  Pause,          // btn_pause, the dock bar's pause
  Mark,           // btn_mark
  Leave,          // btn_back, a confirmed btn_close
  RemoteConnect,  // choosing a teacher station
  LinkLost,       // the station's command link timed out
  SlideMessage,   // WM_COPYDATA from the presentation add-in
};

enum class InputFate {
  Acts,
  Ignored,   // not for this state
  Dropped,   // came during a stop: logged and forgotten
  Deferred,  // taken once the stop is over
};

InputFate DecideInput(RecordInput input, int recordState);

}  // namespace recordwindow
