// bench/media_list [pairs]: times the rewrite of a course's media list of that many
// <LocalVideo-filename>/<RemoteVideo-filename/> pairs (50 000 by default; it should take well
// under a second) and of a 4 MiB list of them, the largest the server rewrites.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "MediaReplies.h"

namespace {

std::string MediaList(std::size_t pairs, std::size_t maxBytes) {
  std::string text = "<media>";
  for (std::size_t i = 0; i < pairs && text.size() < maxBytes - 80; ++i)
    text += "<LocalVideo-filename>" + std::to_string(i % 10) + "</LocalVideo-filename><RemoteVideo-filename/>";
  return text + "</media>";
}

void Time(const char* name, const std::string& list) {
  const auto start = std::chrono::steady_clock::now();
  const std::string out = webserver::RewriteMediaXml(list, webserver::MediaListReplyBound(list.size())).value();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-16s %9zu bytes in, %9zu out: %8.2f ms\n", name, list.size(), out.size(), ms);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t pairs = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 50000;
  Time("pairs", MediaList(pairs, SIZE_MAX));
  Time("4 MiB list", MediaList(SIZE_MAX, 4 * 1024 * 1024));
  return 0;
}
