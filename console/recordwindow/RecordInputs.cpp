/*
 * Judges an input by the state number alone and changes nothing itself: the caller has to act on
 * the returned fate.
 */
#include "RecordInputs.h"

#include "HotKeyGate.h"

namespace recordwindow {

InputFate DecideInput(RecordInput input, int recordState) {
  const bool stopping = recordState == kStateStopping;
  const bool underWay = recordState == kStateRecording || recordState == kStatePaused;
  auto actsWhen = [](bool acts) { return acts ? InputFate::Acts : InputFate::Ignored; };
  switch (input) {
    case RecordInput::Start:
    case RecordInput::RemoteConnect:
      return actsWhen(recordState == kStateIdle);
    case RecordInput::Pause:
      return actsWhen(underWay);
    case RecordInput::Mark:
      return actsWhen(recordState == kStateRecording);
    case RecordInput::Leave:
      return actsWhen(!stopping);
    case RecordInput::LinkLost:
      // A lost link can't be dropped like a slide message: the window asks again every 200 ms
      // until the stop is over, then gets Acts.
      return stopping ? InputFate::Deferred : InputFate::Acts;
    case RecordInput::SlideMessage:
      return stopping ? InputFate::Dropped : actsWhen(recordState == kStateRecording);
  }
  // Reached by a value outside the enum alone, since every case above returns.
  return InputFate::Ignored;
}

}  // namespace recordwindow
