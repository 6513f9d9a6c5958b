// PackageStage PACKAGE FOLDER: checks and unpacks an update package as PatchFetch does, into a
// new staging folder beside FOLDER, for scripts/install.sh. The package must hold every part of
// the suite: it is the whole installation. Prints the staging folder; on a refusal one line
// that says why, and exit 1, with nothing left behind.
#include "PackageInstall.h"

#include <glog/logging.h>

#include <cstdio>
#include <iterator>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: PackageStage PACKAGE FOLDER\n");
    return 2;
  }
  FLAGS_logtostderr = true;
  FLAGS_minloglevel = google::GLOG_FATAL;  // the one line below says it all
  google::InitGoogleLogging(argv[0]);
  const std::string package = argv[1], folder = argv[2];
  const std::vector<SuitePart> parts(std::begin(kSuiteParts), std::end(kSuiteParts));
  StageProblem problem = StageProblem::kNone;
  std::string reason;
  const std::string staging = StagePackage(package, folder, parts, {}, &problem, &reason);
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
