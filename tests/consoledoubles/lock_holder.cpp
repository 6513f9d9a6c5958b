// lock-holder NAME: holds the single-instance lock NAME, as a program of that name would
// (TutorStation's "TutorStation"), until it is killed. Prints "held" once it holds it, "busy"
// and exit 1 when another process does.
#include "platform/bus/single_instance.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: lock-holder NAME\n");
    return 64;
  }
  platform::bus::SingleInstance instance(argv[1]);
  if (!instance.first()) {
    std::printf("busy\n");
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  for (int i = 0; i < 120; ++i) std::this_thread::sleep_for(std::chrono::seconds(1));
  return 0;
}
