// The console's run from start-up to shut-down.
#pragma once

// Sets the process up, refuses a second console and a teacher program on this computer, loads
// the configuration and the course list under the splash, runs the main window and saves what
// it changed. The QApplication exists. Returns the exit code.
int RunConsole();
