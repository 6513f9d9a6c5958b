// The export's presentation program: a private headless office child.
#pragma once

#include <memory>

#include "SlideBackend.h"

namespace slideraster {

// Each application is an office of its own on the profile below the per-user data folder
// ("slideraster/office-profile", held by a named lock), or on a temporary profile while another
// export holds that one. Ending the application ends only that office.
// Exports use the kept office (OfficeKeeper) while one is kept, and an office of their own
// otherwise or while another export uses it.
std::unique_ptr<SlideBackend> MakeOfficeBackend();

// Keeps one office for this process's exports, started now in the background; ends it.
void KeepOffice();
void EndKeptOffice();

}  // namespace slideraster
