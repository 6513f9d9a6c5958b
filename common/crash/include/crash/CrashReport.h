// The crash reporter. Fatal signals (SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS) write two files
// named after the local time, "%04d-%02d-%02d %02d%02d%02d.txt" (the text report) and ".dmp"
// (the dump, format in CrashReport.cpp), into the program's log folder below the per-user
// data folder, before anything else happens. Both name the faulting thread: its name (what
// platform::StartThread gave it) and its tid.
//
// The handler is async-signal-safe: every buffer, path and the clock's UTC offset are made
// ready by InstallCrashHandler; the handler itself only makes system calls and formats into
// static buffers.
#pragma once

#include <csignal>
#include <string>
#include <thread>
#include <utility>

#include <ucontext.h>

#include "platform/thread.h"

// A fatal signal as the handler received it; null members when a report is asked for
// without one.
struct CrashSignal {
  int number = 0;
  const siginfo_t* info = nullptr;
  const ucontext_t* context = nullptr;
};

// Called after the report, before the signal ends the process (the restart hooks in here).
// It runs inside the signal handler: async-signal-safe work only.
using CrashFilter = void (*)(int signalNumber);

// UserDataFolder() + "log/" + word + "/": "StudioConsoleLog", "DeckComposerLog", …
std::string CrashReportFolder(const std::string& logWord);

// Prepares the buffers and installs the handlers for the calling thread and the process.
// False when the folder cannot be made (the handlers are installed all the same).
bool InstallCrashHandler(const std::string& folder, CrashFilter filter = nullptr);

// Writes the report (and the dump) for `signal`, which may be null: then the report holds the
// system, the process, the calling thread and its stack. With write 0 nothing is written. The
// third value is ignored.
void WriteCrashReport(const CrashSignal* signal, int write, unsigned ignored = 0);

// The text report the last WriteCrashReport wrote ("" before any). Async-signal-safe.
const char* LastCrashReportPath();

// Takes the local time's UTC offset again (after a change of time zone or daylight saving).
void RefreshCrashClock();

// Descriptors the handler closes after the report (the single-instance lock), so that a
// restarted copy is not refused. At most 8.
void AddCrashCloseDescriptor(int fd);

// A thread of ours started through platform::StartThread, which holds the alternate signal
// stack a stack overflow needs to reach the handler.
template <class F, class... Args>
std::thread StartCrashGuardedThread(std::string name, F&& f, Args&&... args) {
  return platform::StartThread(std::move(name), std::forward<F>(f), std::forward<Args>(args)...);
}
