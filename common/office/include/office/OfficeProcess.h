// A private office child: started with a profile of its own and a pipe no one else knows, reached
// over UNO remote (URP), and ended without touching any other office of the user.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>

namespace office {

// The office's program folder (soffice.bin, fundamentalrc): setting "office.program_folder".
std::string OfficeProgramFolder();

struct OfficeOptions {
  std::string programFolder = OfficeProgramFolder();
  std::string profileFolder;  // the private user installation; created when missing
  // Where the office keeps user extensions, when not in the profile (a file URL).
  std::string userPackagesCache;
  bool headless = true;       // false when a slide show must be seen
  // The office is killed when the thread that starts it ends (and so when we crash).
  bool endsWithStartingThread = false;
  std::chrono::milliseconds connectTimeout{60000};
};

// Why an office did not start, for callers that tell the user different things.
struct StartError {
  enum class Kind {
    kNone,
    kNoProfile,  // the private profile folder cannot be made
    kNoOffice,   // the office program cannot be started
    kRunTime,    // the UNO run-time of our side failed (a UNO exception)
    kNoAnswer,   // the office ended or did not answer in time
  };
  Kind kind = Kind::kNone;
  std::string text;
};

class OfficeProcess {
 public:
  // Starts the office and connects to it. Null, with `error` set, when the office cannot be
  // started, dies, or does not answer within the time-out (then it is ended again).
  static std::unique_ptr<OfficeProcess> Start(const OfficeOptions& options, StartError* error);

  ~OfficeProcess();  // Quit()
  OfficeProcess(const OfficeProcess&) = delete;
  OfficeProcess& operator=(const OfficeProcess&) = delete;

  // The office's component context and desktop, living in the office process.
  const css::uno::Reference<css::uno::XComponentContext>& context() const { return context_; }
  css::uno::Reference<css::frame::XDesktop2> desktop() const;

  pid_t pid() const;
  bool running() const;

  // Asks the office to end (XDesktop::terminate), waits up to `grace`, then SIGTERM and SIGKILL
  // of our child only. True when it ended on its own with code 0 (now or before); false when it
  // had to be ended or ended otherwise (a crash), so what it was writing may be half-written.
  // Safe to call again.
  bool Quit(std::chrono::milliseconds grace = std::chrono::milliseconds(10000));

 private:
  struct Child;
  OfficeProcess();
  bool End(std::chrono::milliseconds grace);  // Quit's first call


  std::unique_ptr<Child> child_;
  css::uno::Reference<css::uno::XComponentContext> context_;
  std::optional<bool> endedCleanly_;  // once Quit ran
};

// The file URL of a local path, and the path of a file URL (empty when it is not one).
std::string FileUrlOfPath(const std::string& path);
std::string PathOfFileUrl(const std::string& url);

}  // namespace office
