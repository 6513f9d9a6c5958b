// The office extension that carries the add-in: the library itself, its component description
// and the job that starts it when the office starts (as LoadBehavior 3 did).
#pragma once

#include <string>
#include <vector>

#include "AddinIdentity.h"
#include "platform/zip.h"

namespace slidehook {

inline constexpr char kExtensionVersion[] = "1.0.0.1";

// The archive's files; `library` is the add-in's own bytes, stored under `libraryName`.
std::vector<platform::ZipSourceEntry> ExtensionFiles(const AddinIdentity& addin,
                                                   const std::string& libraryName,
                                                   std::string library);

}  // namespace slidehook
