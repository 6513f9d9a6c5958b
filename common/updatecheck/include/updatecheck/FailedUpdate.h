// An update PatchFetch could not install, kept in the per-user data folder for the program it
// was to replace ("<name>.update-failed"), so that the console does not close again for a
// compulsory update that cannot be installed: it is offered as optional instead.
#pragma once

#include <optional>
#include <string>

struct FailedUpdate {
  std::string version;  // as the hand-off named it
  std::string reason;   // the message the teacher was shown
};

// `program` is the replaced program's name: "StudioConsole" or "TutorStation".
void RecordFailedUpdate(const std::string& program, const FailedUpdate& failed);
std::optional<FailedUpdate> ReadFailedUpdate(const std::string& program);
// After an update that was installed.
void ForgetFailedUpdate(const std::string& program);
