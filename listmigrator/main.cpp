// ListMigrator <course list>: upgrades the list in place and ends; no window, no question.
#include <glog/logging.h>

#include "ListMigrator.h"
#include "platform/logging.h"

int main(int argc, char** argv) {
  platform::InitLogging({"ListMigrator", "log/ListMigratorLog"});
  FLAGS_alsologtostderr = true;
  if (argc < 2 || argv[1][0] == '\0') return 0;  // without a file there is nothing to do
  return MigrateCourseList(argv[1]);
}
