// One PatchFetch per product title and user: the updaters of StudioConsole and TutorStation
// have different titles and run side by side.
#pragma once

#include <memory>
#include <string>

#include "platform/named_lock.h"

// The named lock title + "update", taken for as long as the result lives; null when another
// PatchFetch of that title holds it.
std::unique_ptr<platform::NamedLock> TakeInstanceLock(const std::wstring& title);
