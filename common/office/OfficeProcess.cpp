#include "office/OfficeProcess.h"

#include <glog/logging.h>

#include <atomic>
#include <mutex>
#include <random>

#include <com/sun/star/bridge/UnoUrlResolver.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>

#include "office/FreshProfile.h"
#include "office/ProfileVersion.h"
#include "office/UnoValues.h"
#include "platform/file_status.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/settings.h"

using namespace css;
using rtl::OUString;

namespace office {
namespace {

// soffice.bin asks to be started again (after a first start on a fresh profile, for example).
constexpr int kRestartExitCode = 81;
constexpr int kMostRestarts = 2;
// Between tries the child is waited for, so an ending (a restart) is seen at once; a try is a
// failed connect to a pipe not there yet, so trying often costs little and answers sooner.
constexpr auto kConnectNap = std::chrono::milliseconds(10);

// The client side of the bridge: one local UNO context per process, from the office's own
// bootstrap file so that its type libraries are the ones we speak.
uno::Reference<uno::XComponentContext> LocalContext(const std::string& programFolder,
                                                     StartError* error) {
  static std::mutex mutex;
  static uno::Reference<uno::XComponentContext> context;
  std::lock_guard lock(mutex);
  if (context.is()) return context;
  try {
    // As the office's own programs do: the URE finds its unorc and type libraries from here.
    rtl::Bootstrap::set("URE_BOOTSTRAP",
                        ToOu("vnd.sun.star.pathname:" + programFolder + "/fundamentalrc"));
    context = cppu::defaultBootstrap_InitialComponentContext();
  } catch (const uno::Exception& e) {
    *error = {StartError::Kind::kRunTime,
              "the office's UNO run-time cannot start: " + FromOu(e.Message)};
  }
  return context;
}

std::string UniquePipeName() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  return "tavix-office-" + std::to_string(random()) + "-" + std::to_string(++counter) + "-" +
         std::to_string(random());
}

}  // namespace

std::string OfficeProgramFolder() {
  return platform::Settings::Instance().Get("office.program_folder", TAVIX_OFFICE_PROGRAM_DIR);
}

std::string FileUrlOfPath(const std::string& path) {
  OUString url;
  if (osl::FileBase::getFileURLFromSystemPath(ToOu(path), url) != osl::FileBase::E_None) return {};
  return FromOu(url);
}

std::string PathOfFileUrl(const std::string& url) {
  OUString path;
  if (osl::FileBase::getSystemPathFromFileURL(ToOu(url), path) != osl::FileBase::E_None) return {};
  return FromOu(path);
}

struct OfficeProcess::Child {
  platform::ChildProcess process;
};

OfficeProcess::OfficeProcess() : child_(std::make_unique<Child>()) {}

OfficeProcess::~OfficeProcess() { Quit(); }

std::unique_ptr<OfficeProcess> OfficeProcess::Start(const OfficeOptions& options,
                                                    StartError* error) {
  StartError ignored;
  if (!error) error = &ignored;
  if (options.profileFolder.empty() || !platform::EnsurePrivateFolder(options.profileFolder)) {
    *error = {StartError::Kind::kNoProfile,
              "no private office profile at \"" + options.profileFolder + "\""};
    return nullptr;
  }
  const std::string program = options.programFolder + "/soffice.bin";
  if (!platform::IsFile(program)) {
    *error = {StartError::Kind::kNoOffice, "no office at \"" + program + "\""};
    return nullptr;
  }
  // Else the first start on a new profile sets it up, ends and asks to be started again. User
  // extensions kept elsewhere are left to that first start, which registers them anew.
  if (options.userPackagesCache.empty() &&
      PrepareFreshProfile(options.profileFolder, options.programFolder)) {
    LOG(INFO) << "office profile " << options.profileFolder << " made ready for its first start";
  }
  if (!RecordOfficeVersion(options.profileFolder, options.programFolder)) {
    LOG(INFO) << "office profile " << options.profileFolder
              << " does not record the office's version; the office tests its graphics first";
  }
  uno::Reference<uno::XComponentContext> local = LocalContext(options.programFolder, error);
  if (!local.is()) return nullptr;
  const std::string pipe = UniquePipeName();
  std::vector<std::string> args = {"--norestore", "--nologo", "--nodefault", "--nolockcheck",
                                   "-env:UserInstallation=" + FileUrlOfPath(options.profileFolder),
                                   "--accept=pipe,name=" + pipe + ";urp;"};
  if (options.headless) args.push_back("--headless");
  if (!options.userPackagesCache.empty())
    args.push_back("-env:UNO_USER_PACKAGES_CACHE=" + options.userPackagesCache);

  // The bridge writes to the office's pipe without MSG_NOSIGNAL; an office that has just ended
  // must give it an error, not end us.
  platform::IgnoreBrokenPipes();
  std::unique_ptr<OfficeProcess> office(new OfficeProcess());
  platform::ChildProcess& child = office->child_->process;
  const platform::ChildProcess::Options start{.workingFolder = {},
                                              .endsWithThread = options.endsWithStartingThread};
  child = platform::ChildProcess::Start(program, args, start);
  if (!child.started()) {
    *error = {StartError::Kind::kNoOffice, "the office \"" + program + "\" cannot be started"};
    return nullptr;
  }
  const OUString connect = ToOu("uno:pipe,name=" + pipe + ";urp;StarOffice.ComponentContext");
  const auto deadline = std::chrono::steady_clock::now() + options.connectTimeout;
  int restarts = 0;
  try {
    uno::Reference<bridge::XUnoUrlResolver> resolver = bridge::UnoUrlResolver::create(local);
    for (;;) {
      try {
        office->context_.set(resolver->resolve(connect), uno::UNO_QUERY_THROW);
        LOG(INFO) << "office " << child.pid() << " answers on pipe " << pipe;
        return office;
      } catch (const connection::NoConnectException&) {
      }
      if (std::optional<int> code = child.Wait(kConnectNap)) {
        if (*code != kRestartExitCode || ++restarts > kMostRestarts) {
          *error = {StartError::Kind::kNoAnswer,
                    "the office ended with code " + std::to_string(*code) + " before it answered"};
          return nullptr;
        }
        child = platform::ChildProcess::Start(program, args, start);
        if (!child.started()) {
          *error = {StartError::Kind::kNoOffice, "the office cannot be started again"};
          return nullptr;
        }
      }
      if (std::chrono::steady_clock::now() >= deadline) {
        *error = {StartError::Kind::kNoAnswer,
                  "the office did not answer within " +
                      std::to_string(options.connectTimeout.count()) + " ms"};
        return nullptr;  // its destructor ends the child
      }
    }
  } catch (const uno::Exception& e) {
    *error = {StartError::Kind::kRunTime, "the office cannot be reached: " + FromOu(e.Message)};
    return nullptr;
  }
}

uno::Reference<frame::XDesktop2> OfficeProcess::desktop() const {
  return frame::Desktop::create(context_);
}

pid_t OfficeProcess::pid() const { return child_->process.pid(); }

bool OfficeProcess::running() const { return child_->process.running(); }

bool OfficeProcess::Quit(std::chrono::milliseconds grace) {
  if (!endedCleanly_) endedCleanly_ = End(grace);
  return *endedCleanly_;
}

bool OfficeProcess::End(std::chrono::milliseconds grace) {
  platform::ChildProcess& child = child_->process;
  if (context_.is() && child.running()) {
    try {
      desktop()->terminate();
    } catch (const uno::Exception&) {
      // The bridge often goes down before the reply arrives; the wait below tells.
    }
  }
  try {
    context_.clear();
  } catch (const uno::Exception&) {
  }
  if (!child.started()) return true;
  const std::optional<int> code = child.Wait(grace);
  if (!code) {
    LOG(WARNING) << "office " << child.pid() << " did not end when asked; terminating it";
    child.Terminate();
    return false;
  }
  if (*code != 0) LOG(WARNING) << "office " << child.pid() << " ended with code " << *code;
  return *code == 0;
}

}  // namespace office
