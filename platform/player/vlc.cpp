/*
 * Holds one libvlc instance for the process: StartVlc makes it from an option string split at
 * white space, VlcInstance lends it without adding a reference, and StopVlc gives up the reference
 * held here.
 */
#include "platform/player/vlc.h"

#include <glog/logging.h>
#include <vlc/vlc.h>

#include <sstream>
#include <vector>

#include "vlc_instance.h"

namespace platform::player {
namespace {

libvlc_instance_t* g_instance = nullptr;

}  // namespace

bool StartVlc(const std::string& options, std::string* error) {
  if (g_instance) return true;
  std::vector<std::string> words;
  std::istringstream in(options);
  for (std::string word; in >> word;) words.push_back(word);
  std::vector<const char*> argv;
  // The pointers are taken once words is complete, since a growing vector would move the strings
  // under them.
  for (const std::string& w : words) argv.push_back(w.c_str());
  g_instance = libvlc_new(static_cast<int>(argv.size()), argv.data());
  if (!g_instance) {
    const char* why = libvlc_errmsg();
    const std::string text = std::string("libvlc did not start (") + (why ? why : "no reason given") +
                             "): the packages libvlc-bin, vlc-plugin-base and vlc-plugin-video-output are needed";
    LOG(ERROR) << text << "; options: " << options;
    if (error) *error = text;
    return false;
  }
  LOG(INFO) << "libvlc " << libvlc_get_version() << " started with: " << options;
  return true;
}

void StopVlc() {
  if (g_instance) libvlc_release(g_instance);
  // Null again, so a second stop does nothing and StartVlc can start anew.
  g_instance = nullptr;
}

bool VlcStarted() { return g_instance != nullptr; }

libvlc_instance_t* VlcInstance() { return g_instance; }

}  // namespace platform::player
