// Registering the add-in: the key store's script, and the extension installed for this user
// (active from the office's next start). An installed extension that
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

// What changes the extensions on the copy of her store: the office's unopkg, or the extension
// manager of a headless office of ours, for root, whom unopkg refuses per-user installs.
enum class ExtensionChanger { kUnopkg, kOfficeManager };
ExtensionChanger DefaultExtensionChanger();

// False when a step failed; each step is logged. `limit` bounds each unopkg run; a unopkg or
// office of ours that does not end cleanly (a non-zero code, a crash, ended by us) fails the
// run, and the next starts from a fresh copy of her store.
bool RegisterAddin(const AddinIdentity& addin, const std::string& modulePath,
                   std::chrono::seconds limit = std::chrono::seconds(120),
                   ExtensionChanger changer = DefaultExtensionChanger());
bool UnregisterAddin(const AddinIdentity& addin,
                     std::chrono::seconds limit = std::chrono::seconds(120),
                     ExtensionChanger changer = DefaultExtensionChanger());

}  // namespace slidehook
