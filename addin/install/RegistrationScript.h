// The registration script of the add-in in the key store: the class keys below
// HKEY_CLASSES_ROOT and the add-in key below HKEY_CURRENT_USER, "%MODULE%" being the library's
// own path. Removal leaves the shared parents (CLSID, …\PowerPoint\Addins) in place.
#pragma once

#include <string>

#include "AddinIdentity.h"
#include "platform/key_store.h"

namespace slidehook {

inline constexpr char kAddinsKey[] = "Software\\Microsoft\\Office\\PowerPoint\\Addins";

// The class key is replaced whole when registered again. False when a write failed.
bool WriteRegistration(const AddinIdentity& addin, const std::string& modulePath,
                       platform::KeyStore& classesRoot, platform::KeyStore& currentUser);
bool RemoveRegistration(const AddinIdentity& addin, platform::KeyStore& classesRoot,
                        platform::KeyStore& currentUser);

}  // namespace slidehook
