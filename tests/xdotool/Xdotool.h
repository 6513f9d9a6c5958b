// xdotool under the test's X server. Its arguments are made of numbers and fixed texts only:
// they go to the shell as they stand.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "TestWait.h"

namespace xdotool {

// All it printed.
inline std::string Output(const std::string& arguments) {
  std::string out;
  if (FILE* pipe = popen(("xdotool " + arguments + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Its lines, without their ends.
inline std::vector<std::string> Lines(const std::string& arguments) {
  std::vector<std::string> lines;
  std::istringstream out(Output(arguments));
  for (std::string line; std::getline(out, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Its first line.
inline std::string First(const std::string& arguments) {
  const std::vector<std::string> lines = Lines(arguments);
  return lines.empty() ? std::string() : lines.front();
}

struct Size {
  int width = 0, height = 0;
  bool operator==(const Size&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Size& size) {
  return out << size.width << "x" << size.height;
}

// The window's size; 0 x 0 when it has gone.
inline Size SizeOf(unsigned long window) {
  Size size;
  for (const std::string& line : Lines("getwindowgeometry --shell " + std::to_string(window))) {
    if (line.rfind("WIDTH=", 0) == 0) size.width = std::stoi(line.substr(6));
    if (line.rfind("HEIGHT=", 0) == 0) size.height = std::stoi(line.substr(7));
  }
  return size;
}

// The visible windows of `pid` (`search` may add more of its options, such as "--class X").
inline std::vector<unsigned long> WindowsOf(pid_t pid, const std::string& search = "") {
  std::vector<unsigned long> windows;
  for (const std::string& id : Lines("search --all --onlyvisible --pid " + std::to_string(pid) + " " + search))
    windows.push_back(std::stoul(id));
  return windows;
}

// The visible window of `pid` of that size, once there is one within `limit`.
inline std::optional<unsigned long> WindowOfSize(pid_t pid, Size size, std::chrono::milliseconds limit,
                                                 const std::string& search = "") {
  std::optional<unsigned long> found;
  testwait::Until(
      [&] {
        for (unsigned long id : WindowsOf(pid, search))
          if (SizeOf(id) == size) found = id;
        return found.has_value();
      },
      limit, std::chrono::milliseconds(50));
  return found;
}

// A click at (x, y) of the window.
inline void Click(unsigned long window, int x, int y) {
  // A --sync move waits for the pointer to move, which it does not when it is there already.
  Output("mousemove 0 0");
  Output("mousemove --sync --window " + std::to_string(window) + " " + std::to_string(x) + " " +
         std::to_string(y) + " click 1");
}

}  // namespace xdotool
