// Keeps an office as DeckComposer does, writes the office's process id to the file given,
// then waits to be killed.
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "OfficesOf.h"
#include "slideraster/SlideRaster.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  SlideRasterKeepOffice();
  for (int i = 0; i < 600; ++i) {
    for (pid_t pid : OfficesOf(getpid())) {
      std::ofstream(std::string(argv[1]) + ".part") << pid;
      std::rename((std::string(argv[1]) + ".part").c_str(), argv[1]);
      for (;;) pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return 1;
}
