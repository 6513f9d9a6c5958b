// PackageStage PACKAGE FOLDER: checks and unpacks an update package as PatchFetch does, into a
// new staging folder beside FOLDER, for scripts/install.sh. Prints the staging folder; on a
// refusal one line that says why, and exit 1, with nothing left behind.
#include "PackageInstall.h"

#include <glog/logging.h>

#include <algorithm>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: PackageStage PACKAGE FOLDER\n");
    return 2;
  }
  FLAGS_logtostderr = true;
  FLAGS_minloglevel = google::GLOG_FATAL;  // the one line below says it all
  google::InitGoogleLogging(argv[0]);
  const std::string package = argv[1], folder = argv[2];
  // What the desktop entries start and what installs the next update, and whatever else the
  // installed folder holds.
  std::vector<std::string> programs = {"PatchFetch", "StudioConsole", "TutorStation"};
  for (const std::string& name : InstalledPrograms(folder))
    if (std::find(programs.begin(), programs.end(), name) == programs.end()) programs.push_back(name);
  StageProblem problem = StageProblem::kNone;
  std::string reason;
  const std::string staging = StagePackage(package, folder, programs, {}, &problem, &reason);
  if (!staging.empty()) {
    std::printf("%s\n", staging.c_str());
    return 0;
  }
  const std::string parent = FolderOf(folder);
  switch (problem) {
    case StageProblem::kNoSpace:
      std::fprintf(stderr, "not enough free disk in %s for %s: %s\n", parent.c_str(), package.c_str(), reason.c_str());
      break;
    case StageProblem::kCannotWrite:
      std::fprintf(stderr, "%s cannot be written: %s\n", parent.c_str(), reason.c_str());
      break;
    default:
      std::fprintf(stderr, "%s is not a package of the suite: %s\n", package.c_str(), reason.c_str());
      break;
  }
  return 1;
}
