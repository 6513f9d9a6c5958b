// Registration of a presentation add-in for this user: the library is copied from the
// program folder into the per-user folder and the regsvr stand-in registers the copy. The
// console registers SlideHook.so, TutorStation SlideHookTutor.so.
#pragma once

#include <atomic>
#include <string>

// Copies `programFolder`/`library` to `userFolder` (only when the copy differs) and runs
// `programFolder`/regsvr (built from tools/) with "/s" and the copy's path, waiting for its end
// (it bounds its own steps); the add-in itself skips the office when nothing changed. The exit
// code is logged. `stop` set (the program closes) ends regsvr at once, and so does the end of
// the calling thread (a crash). False when a file is missing, the copy fails or regsvr cannot
// start.
bool RegisterSlideHook(const std::string& programFolder, const std::string& userFolder,
                       const std::string& library, const std::atomic<bool>* stop = nullptr);
