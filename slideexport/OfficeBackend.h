// The export's presentation program: a private headless office child.
#pragma once

#include <memory>

#include "SlideBackend.h"

namespace slideraster {

// Each application is an office of its own on the profile below the per-user data folder
// ("slideraster/office-profile", held by a named lock), or on a temporary profile while another
// export holds that one. Ending the application ends only that office.
std::unique_ptr<SlideBackend> MakeOfficeBackend();

}  // namespace slideraster
