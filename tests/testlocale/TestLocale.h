#pragma once

#include <clocale>
#include <cstdlib>

namespace testlocale {

// Switches `category` to de_DE.UTF-8 (a comma for the decimal point) from the locale the build
// compiled; false when even that cannot be loaded.
inline bool UseCommaDecimalLocale(int category) {
  setenv("LOCPATH", TAVIX_TEST_LOCPATH, 1);
  return std::setlocale(category, "de_DE.UTF-8") != nullptr;
}

}  // namespace testlocale
