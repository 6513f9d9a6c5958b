// Registering the add-in: the key store's script, and the extension installed for this user
// with the office's unopkg (active from the office's next start). An installed extension that
// is already the same is left as it is, and an office running on the profile is waited for
// (setting "addin.office_wait_seconds", 600). Unregistering undoes both.
#pragma once

#include <chrono>
#include <string>

#include "AddinIdentity.h"

namespace slidehook {

// The office profile unopkg installs into: setting "office.user_installation" (a file URL),
// by default the user's own office profile.
std::string OfficeUserInstallation();

// False when a step failed; each step is logged. `limit` bounds each unopkg run.
bool RegisterAddin(const AddinIdentity& addin, const std::string& modulePath,
                   std::chrono::seconds limit = std::chrono::seconds(120));
bool UnregisterAddin(const AddinIdentity& addin,
                     std::chrono::seconds limit = std::chrono::seconds(120));

}  // namespace slidehook
