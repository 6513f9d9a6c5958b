// The installer's first-run marker "FreshInstall" lies in the read-only program folder. Each
// user consumes it once: a record of its content and time in the per-user data folder, so the
// guide shows once per user and again after the next installation.
#pragma once

#include <string>

// True when `marker` exists and `record` does not hold its content and time.
bool FreshInstallPending(const std::string& marker, const std::string& record);
// Writes the record for `marker` as it is now; false when that fails.
bool ConsumeFreshInstall(const std::string& marker, const std::string& record);
