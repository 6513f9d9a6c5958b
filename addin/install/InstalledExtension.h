// What an office profile holds of our extension, read from its files without starting an
// office: so a registration that would change nothing starts none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/zip.h"

namespace slidehook {

// The folder the office unpacked the user's installed `packageName` into (its bundle
// registry's entry), when there is one. `profile` is the user installation's folder.
std::optional<std::string> InstalledExtensionFolder(const std::string& profile,
                                                    const std::string& packageName);

// True when the installed extension holds each of `files` with the same bytes (so the same
// version and the same library).
bool InstalledExtensionMatches(const std::string& profile, const std::string& packageName,
                               const std::vector<platform::ZipSourceEntry>& files);

// The office's own default profile for a user of these $XDG_CONFIG_HOME (may be empty) and
// $HOME: $SYSUSERCONFIG/libreoffice/4.
std::string DefaultOfficeProfile(const std::string& configHome, const std::string& home);

// The profile folder an office process runs on, from its command line and environment:
// -env:UserInstallation, else $UserInstallation, else the default. Nothing when it names no
// file URL, so it cannot be told.
std::optional<std::string> OfficeProfileOf(const std::vector<std::string>& arguments,
                                           const std::vector<std::string>& environment);

// True while an office runs on `profile`: its lock file is there and an office program of this
// user runs on that profile (a lock file left by a crash, beside an office on another profile
// such as DeckComposer's, does not count).
bool OfficeRunsOn(const std::string& profile);

}  // namespace slidehook
