// An update PatchFetch could not install, kept in the per-user data folder for the program it
// was to replace ("<name>.update-failed"), so that the notice offers it again with its reason.
// Only told: whether the console starts never depends on it (a full disk may keep it unwritten).
#pragma once

#include <optional>
#include <string>

struct FailedUpdate {
  std::string version;  // the hand-off's app_version
  std::string reason;   // the message the teacher was shown
};

// `program` is the replaced program's name: "StudioConsole" or "TutorStation".
void RecordFailedUpdate(const std::string& program, const FailedUpdate& failed);
std::optional<FailedUpdate> ReadFailedUpdate(const std::string& program);
// After an update that was installed.
void ForgetFailedUpdate(const std::string& program);
