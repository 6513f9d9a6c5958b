// Registration of a presentation add-in for this user: the library is copied from the
// program folder into the per-user folder and the regsvr stand-in registers the copy. The
// console registers SlideHook.so, TutorStation SlideHookTutor.so.
#pragma once

#include <atomic>
#include <chrono>
#include <string>

// Copies `programFolder`/`library` to `userFolder` (only when the copy differs) and runs
// `programFolder`/regsvr (built from tools/) with "/s" and the copy's path, waiting at most
// `wait` for it; the add-in itself skips the office when nothing changed. The exit code is
// logged. `stop` set (the program closes) ends the wait at once: regsvr then finishes on its
// own, bounded by its own limits. False when a file is missing, the copy fails or regsvr
// cannot start.
bool RegisterSlideHook(const std::string& programFolder, const std::string& userFolder,
                       const std::string& library,
                       std::chrono::milliseconds wait = std::chrono::seconds(30),
                       const std::atomic<bool>* stop = nullptr);
