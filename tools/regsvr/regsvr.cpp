// regsvr [/s] [/u] LIBRARY: loads the library and calls its DllRegisterServer (or, with /u,
// DllUnregisterServer). Exit code 0 when it answered S_OK. Without /s the outcome is printed.
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/shared_library.h"

namespace {

enum Exit { kDone = 0, kFailed = 1, kUsage = 2, kNoLibrary = 3, kNoEntry = 4 };

using EntryFn = std::int32_t (*)();

}  // namespace

// Takes options and the library in any order and maps each outcome to its own exit code, which
// callers can read even when /s keeps the text back.
int main(int argc, char** argv) {
  bool silent = false, unregister = false;
  std::string library;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "/s" || arg == "/S" || arg == "-s") {
      silent = true;
    } else if (arg == "/u" || arg == "/U" || arg == "-u") {
      unregister = true;
    } else if (library.empty()) {
      library = arg;
    } else {
      // A second library name empties the first, so "a.so b.so" ends in the usage message just as
      // no name does; that message goes to stderr even with /s.
      library.clear();
      break;
    }
  }
  auto say = [&](const std::string& text) {
    if (!silent) std::printf("%s\n", text.c_str());
  };
  if (library.empty()) {
    std::fprintf(stderr, "usage: regsvr [/s] [/u] LIBRARY\n");
    return kUsage;
  }
  platform::SharedLibrary loaded;
  if (!loaded.Load(library)) {
    say("cannot load " + library + ": " + loaded.error());
    return kNoLibrary;
  }
  const char* name = unregister ? "DllUnregisterServer" : "DllRegisterServer";
  auto entry = reinterpret_cast<EntryFn>(loaded.Symbol(name));
  if (!entry) {
    say(library + " has no " + name);
    return kNoEntry;
  }
  const std::int32_t result = entry();
  // Zero alone counts as success, so a positive code such as S_FALSE (1) fails too. The cast
  // prints the bits as unsigned: -2147467259 becomes 0x80004005, ten characters and the end mark
  // in a buffer of 16.
  if (result != 0) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
    say(std::string(name) + " in " + library + " failed: " + code);
    return kFailed;
  }
  say(std::string(name) + " in " + library + " succeeded.");
  return kDone;
}
