// Points the registration at a program folder of stand-ins for the office's programs for one
// test, and back at the real office at its end, so the tests after it meet the real one.
#pragma once

#include <filesystem>
#include <string>

#include "office/OfficeProcess.h"
#include "platform/settings.h"

class OfficeStandIn {
 public:
  explicit OfficeStandIn(const std::filesystem::path& folder) {
    platform::Settings::Instance().Set("office.program_folder", folder.string());
  }
  ~OfficeStandIn() { platform::Settings::Instance().Set("office.program_folder", real_); }
  OfficeStandIn(const OfficeStandIn&) = delete;
  OfficeStandIn& operator=(const OfficeStandIn&) = delete;

  const std::string& real() const { return real_; }

 private:
  const std::string real_ = office::OfficeProgramFolder();
};
