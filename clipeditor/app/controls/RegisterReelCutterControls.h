// Every control tag of ReelCutter's layouts in the kit's factory ("timeline", "mylistctrl",
// "mylistview", "ToolTip", "editex", …), the named ids and the players' native windows; before
// the first layout loads.
#pragma once

void RegisterReelCutterControls();
