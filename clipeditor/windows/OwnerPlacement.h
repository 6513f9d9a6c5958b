// Where the editor's dialogs open: centred over the window that owns them, or on the primary
// screen without one.
#pragma once

#include "platform/ui/host.h"

void CenterOnOwner(platform::ui::HostWindow& window);
