/*
 * Turns the console's arguments into one command line and splits that into the launch folder and
 * mode kept in ComposerState. JoinArguments yields the string that ParseLaunchArguments takes; a
 * refusal is logged and returned as false.
 */
#include "LaunchArguments.h"

#include <glog/logging.h>

#include "platform/file_status.h"
#include "platform/text.h"

namespace composer {

std::wstring JoinArguments(int argc, const char* const* argv) {
  std::string joined;
  // A path that the shell split at single blanks is whole again: "/home/my" and
  // "course###LOADMAKE" give "/home/my course###LOADMAKE". With no arguments the result is empty.
  for (int i = 1; i < argc; ++i) {
    if (i > 1) joined += ' ';
    joined += argv[i];
  }
  return platform::FromUtf8(joined);
}

bool ParseLaunchArguments(const std::wstring& commandLine, ComposerState& state) {
  state.commandLine = commandLine;
  const std::size_t separator = commandLine.find(L"###");
  if (separator == std::wstring::npos) {
    LOG(WARNING) << "command line without \"###\": " << platform::ToUtf8(commandLine);
    return false;
  }
  const std::wstring path = commandLine.substr(0, separator);
  const std::wstring mode = commandLine.substr(separator + 3);
  if (path.empty() || !platform::StatPath(platform::ToUtf8(path))) {
    LOG(WARNING) << "command line names no existing path: " << platform::ToUtf8(commandLine);
    return false;
  }
  if (mode != L"LOADMAKE" && mode != L"LOADREMAKE") {
    LOG(WARNING) << "command line with an unknown mode: " << platform::ToUtf8(commandLine);
    return false;
  }
  // Written only after every check has passed, so a refused command line leaves the earlier
  // folder, mode and slides as they were.
  state.launchFolder = path;
  state.launchMode = mode;
  state.slides.clear();
  state.remake = mode == L"LOADREMAKE";
  return true;
}

}  // namespace composer
