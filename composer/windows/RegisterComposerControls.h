// The composer's own controls in the kit's factory: "imgex" and "pathedit" (with the
// composer's warning), then the timing window's controls as they are built.
#pragma once

void RegisterComposerControls();
