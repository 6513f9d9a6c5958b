// What one start of the server serves: the course folder, opened once, and its default page.
#pragma once

#include <string>

#include "platform/folder_handle.h"

namespace webserver {

struct Site {
  platform::FolderHandle root;  // every file opens below this descriptor
  std::string rootPath;         // absolute, without a trailing '/' (for the media metafiles)
  std::string defaultPage;      // relative to the root, '/'-separated: where "/" leads
};

}  // namespace webserver
