// A local screen recording runs behind the dock bar with the recording window minimised (it
// must not be in the picture). When the teacher restores the window from the task bar, it goes
// down again and the teacher is asked whether to go on or stop.
#pragma once

namespace recordwindow {

// True for the size change of a restore from minimised (WM_SIZE types SIZE_MINIMIZED, then
// SIZE_RESTORED) in mode 0 or 2 on this computer while the dock bar shows a running or paused
// recording.
bool IsRestoreDuringScreenRecording(int recordModel, int remoteRecord, int recordState,
                                    bool dockShown, unsigned long previousSizeType,
                                    unsigned long sizeType);

}  // namespace recordwindow
