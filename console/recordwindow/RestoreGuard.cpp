/*
 * Decides from the passed values alone, without touching a window, whether a size change is a
 * restore to be caught; a single condition that does not hold gives false.
 */
#include "RestoreGuard.h"

#include "HotKeyGate.h"
#include "platform/bus/messages.h"

namespace recordwindow {

bool IsRestoreDuringScreenRecording(int recordModel, int remoteRecord, int recordState,
                                    bool dockShown, unsigned long previousSizeType,
                                    unsigned long sizeType) {
  namespace bus = platform::bus;
  return (recordModel == 0 || recordModel == 2) && remoteRecord != 1 &&
         (recordState == kStateRecording || recordState == kStatePaused) && dockShown &&
         previousSizeType == bus::SIZE_MINIMIZED && sizeType == bus::SIZE_RESTORED;
}

}  // namespace recordwindow
