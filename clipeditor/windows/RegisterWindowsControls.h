// ReelCutter's controls of this library in the kit's factory: "mylistctrl", "mylistview",
// "ToolTip", "editex" and the thumbnails' picture "thumbimg". The program registers its time
// line ("timeline") beside them before the first layout loads.
#pragma once

void RegisterWindowsControls();
