#include "AddinInstall.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <thread>

#include <com/sun/star/deployment/DeploymentException.hpp>
#include <com/sun/star/deployment/ExtensionManager.hpp>
#include <com/sun/star/deployment/XPackage.hpp>
#include <com/sun/star/task/XInteractionApprove.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/ucb/XCommandEnvironment.hpp>
#include <com/sun/star/ucb/XProgressHandler.hpp>
#include <cppuhelper/implbase2.hxx>

#include "ExtensionPackage.h"
#include "InstalledExtension.h"
#include "RegistrationScript.h"
#include "office/OfficeProcess.h"
#include "office/UnoValues.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/key_store.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace slidehook {
namespace {

// Our unopkg and office run on a private profile of ours and change a copy of the teacher's
// extension store, which then takes the place of hers in one step: an office she starts
// meanwhile neither waits for ours nor is taken over by it, and reads her store whole.

// A new folder of ours in `parent`, removed with everything in it at the end of its scope.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& parent = platform::SystemTempFolder())
      : path_(platform::MakeUniqueFolder(parent, "slidehook-")) {}
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  bool made() const { return !path_.empty(); }
  std::string profile() const { return path_ + "/profile"; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Where a private office of ours works: its profile, and the extension store it changes.
struct Workplace {
  std::string profile;
  std::string store;
};

// unopkg on `place`; true when it ended in time and succeeded.
bool RunUnopkg(std::vector<std::string> args, const Workplace& place,
               std::chrono::seconds limit) {
  args.push_back("-env:UserInstallation=" + office::FileUrlOfPath(place.profile));
  args.push_back("-env:UNO_USER_PACKAGES_CACHE=" + office::FileUrlOfPath(place.store));
  const std::string program = office::OfficeProgramFolder() + "/unopkg";
  platform::ChildProcess child = platform::ChildProcess::Start(program, args);
  if (!child.started()) {
    LOG(ERROR) << "cannot start " << program;
    return false;
  }
  const std::optional<int> code = child.Wait(limit);
  if (!code) {
    LOG(ERROR) << "unopkg " << args.front() << " did not end in " << limit.count() << " s";
    child.Terminate();
    return false;
  }
  if (*code != 0) LOG(ERROR) << "unopkg " << args.front() << " ended with " << *code;
  return *code == 0;
}

// The extension's file name: the office remembers an extension by its identifier and this.
std::string PackageName(const AddinIdentity& addin) {
  const std::string id = addin.progId;
  return id.substr(0, id.find('.')) + ".oxt";
}

// Says yes to the manager's "about to be installed" question, as `unopkg add` does unasked.
class Approving
    : public cppu::WeakImplHelper2<css::ucb::XCommandEnvironment, css::task::XInteractionHandler> {
 public:
  css::uno::Reference<css::task::XInteractionHandler> SAL_CALL getInteractionHandler() override {
    return this;
  }
  css::uno::Reference<css::ucb::XProgressHandler> SAL_CALL getProgressHandler() override {
    return {};
  }
  void SAL_CALL handle(const css::uno::Reference<css::task::XInteractionRequest>& request) override {
    const auto continuations = request->getContinuations();
    for (sal_Int32 i = 0; i < continuations.getLength(); ++i) {
      css::uno::Reference<css::task::XInteractionApprove> approve(continuations[i],
                                                                   css::uno::UNO_QUERY);
      if (approve.is()) {
        approve->select();
        return;
      }
    }
  }
};

// unopkg refuses per-user installs when run as root; the office's own extension manager, in a
// private headless office of ours, does the same work then.
bool WithExtensionManager(
    const Workplace& place,
    const std::function<void(const css::uno::Reference<css::deployment::XExtensionManager>&)>& work) {
  office::OfficeOptions options;
  options.profileFolder = place.profile;
  options.userPackagesCache = office::FileUrlOfPath(place.store);
  office::StartError error;
  std::unique_ptr<office::OfficeProcess> office = office::OfficeProcess::Start(options, &error);
  if (!office) {
    LOG(ERROR) << "no office for the extension manager: " << error.text;
    return false;
  }
  try {
    work(css::deployment::ExtensionManager::get(office->context()));
    return true;
  } catch (const css::deployment::DeploymentException& e) {
    css::uno::Exception cause;
    e.Cause >>= cause;
    LOG(ERROR) << "the extension manager failed: " << e.Message << " (" << cause.Message << ")";
    return false;
  } catch (const css::uno::Exception& e) {
    LOG(ERROR) << "the extension manager failed: " << e.Message;
    return false;
  }
}

constexpr char kUserRepository[] = "user";

// An office the teacher already runs would not see the new extension and holds her extension
// store: the registration waits for its end.
bool WaitForOfficeEnd(const std::string& profile) {
  if (profile.empty() || !OfficeRunsOn(profile)) return true;
  const std::chrono::seconds wait{
      platform::Settings::Instance().GetInt("addin.office_wait_seconds", 600)};
  LOG(INFO) << "an office runs on " << profile << "; the registration waits for its end";
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (OfficeRunsOn(profile)) {
    if (std::chrono::steady_clock::now() >= deadline) {
      LOG(WARNING) << "the office still runs after " << wait.count()
                   << " s; the add-in is registered at a later start";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return true;
}

// Changes the teacher's extension store through `work` on a copy beside it, then puts the copy
// in its place, once no office runs on her profile and her extensions did not change meanwhile.
bool ChangeStore(const std::string& profile, const std::function<bool(const Workplace&)>& work) {
  const std::string store = profile + "/user/uno_packages/cache";
  const std::string pmap = store + "/uno_packages.pmap";  // changes with her set of extensions
  std::error_code error;
  std::filesystem::create_directories(profile + "/user/uno_packages", error);
  // Ours, or after the swap her old store: removed either way.
  const ScratchFolder copy(profile + "/user/uno_packages");
  const ScratchFolder office;
  if (!copy.made() || !office.made()) {
    LOG(ERROR) << "no folder for the extensions' copy: " << std::strerror(errno);
    return false;
  }
  const std::optional<std::string> before = platform::ReadFile(pmap);
  if (std::filesystem::is_directory(store))
    std::filesystem::copy(store, copy.path(), std::filesystem::copy_options::recursive, error);
  if (error) {
    LOG(ERROR) << "the extensions could not be copied: " << error.message();
    return false;
  }
  if (!work({office.profile(), copy.path()}) || !WaitForOfficeEnd(profile)) return false;
  if (platform::ReadFile(pmap) != before) {
    LOG(WARNING) << "the profile's extensions changed meanwhile; the add-in is registered at a "
                    "later start";
    return false;
  }
  // Her office's first start may have made an empty store meanwhile.
  const bool placed = std::filesystem::is_directory(store)
                          ? platform::ExchangeFolders(copy.path(), store)
                          : platform::RenameNoReplace(copy.path(), store);
  if (!placed) LOG(ERROR) << "the extensions could not be put in place: " << std::strerror(errno);
  return placed;
}

bool AddExtension(const std::string& package, const Workplace& place,
                  std::chrono::seconds limit) {
  if (RunUnopkg({"add", "--force", "--suppress-license", package}, place, limit)) return true;
  LOG(INFO) << "adding through the office's extension manager instead";
  return WithExtensionManager(place, [&](const auto& manager) {
    manager->addExtension(office::ToOu(office::FileUrlOfPath(package)), {}, kUserRepository, {},
                          new Approving());
  });
}

bool RemoveExtension(const AddinIdentity& addin, const std::string& packageName,
                     const Workplace& place, std::chrono::seconds limit) {
  if (RunUnopkg({"remove", addin.extensionId}, place, limit)) return true;
  LOG(INFO) << "removing through the office's extension manager instead";
  return WithExtensionManager(place, [&](const auto& manager) {
    manager->removeExtension(office::ToOu(addin.extensionId), office::ToOu(packageName),
                             kUserRepository, {}, new Approving());
  });
}

}  // namespace

std::string OfficeUserInstallation() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string folder = (config && *config ? std::string(config)
                                                : platform::HomeFolder() + "/.config") +
                             "/libreoffice/4";
  return platform::Settings::Instance().Get("office.user_installation",
                                            office::FileUrlOfPath(folder));
}

bool RegisterAddin(const AddinIdentity& addin, const std::string& modulePath,
                   std::chrono::seconds limit) {
  platform::KeyStore classes(platform::Hive::ClassesRoot);
  platform::KeyStore user(platform::Hive::CurrentUser);
  if (!WriteRegistration(addin, modulePath, classes, user)) {
    LOG(ERROR) << "the add-in's keys could not be written";
    return false;
  }
  std::optional<std::string> library = platform::ReadFile(modulePath);
  if (!library) {
    LOG(ERROR) << "cannot read " << modulePath;
    return false;
  }
  const std::string libraryName = std::filesystem::path(modulePath).filename();
  std::vector<platform::ZipSourceEntry> files =
      ExtensionFiles(addin, libraryName, std::move(*library));
  const std::string profile = office::PathOfFileUrl(OfficeUserInstallation());
  // The console and the station may register at once; the later one then finds it done.
  platform::NamedLock registering("slidehook-register");
  if (!registering.Lock(limit)) {
    LOG(ERROR) << "another registration still runs after " << limit.count() << " s";
    return false;
  }
  if (InstalledExtensionMatches(profile, PackageName(addin), files)) {
    LOG(INFO) << "the installed " << PackageName(addin) << " is current; nothing to do";
    return true;
  }
  if (!WaitForOfficeEnd(profile)) return false;
  LOG(INFO) << "installing " << PackageName(addin) << " into " << profile;
  const ScratchFolder scratch;
  bool ok = scratch.made();
  const std::string package = scratch.path() + "/" + PackageName(addin);
  std::string error;
  ok = ok && platform::ZipCompress(package, std::move(files), &error);
  if (!ok) LOG(ERROR) << "the extension could not be packed: " << error;
  return ok && ChangeStore(profile, [&](const Workplace& place) {
           return AddExtension(package, place, limit);
         });
}

bool UnregisterAddin(const AddinIdentity& addin, std::chrono::seconds limit) {
  platform::KeyStore classes(platform::Hive::ClassesRoot);
  platform::KeyStore user(platform::Hive::CurrentUser);
  bool ok = RemoveRegistration(addin, classes, user);
  ok &= ChangeStore(office::PathOfFileUrl(OfficeUserInstallation()), [&](const Workplace& place) {
    return RemoveExtension(addin, PackageName(addin), place, limit);
  });
  return ok;
}

}  // namespace slidehook
