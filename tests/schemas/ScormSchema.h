// Validates a course manifest against the repository's SCORM 1.2 package schema with xmllint.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "platform/process.h"

inline std::string ScormSchemaPath() { return TAVIX_SCORM12_SCHEMA; }

// xmllint's exit code (0: valid). A missing schema or xmllint fails the calling test by name, so a
// test that expects a rejection cannot pass on a machine without them.
inline int ValidateScormManifest(const std::filesystem::path& manifest) {
  if (!std::filesystem::exists(ScormSchemaPath())) {
    ADD_FAILURE() << "the SCORM 1.2 schema is missing: " << ScormSchemaPath();
    return -1;
  }
  auto child = platform::ChildProcess::Start(
      "xmllint", {"--noout", "--nonet", "--schema", ScormSchemaPath(), manifest.string()});
  if (!child.started()) {
    ADD_FAILURE() << "xmllint (libxml2-utils) is not installed";
    return -1;
  }
  return child.Wait(std::chrono::seconds(60)).value_or(-1);
}
