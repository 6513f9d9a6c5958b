/*
 * Registers and unregisters an add-in for the current user, in the key store and in the office's
 * extension store. Both entry points take the same lock first, then change the keys, then give
 * ChangeExtensionStore a callback that alters a copy of the store. That callback reaches either
 * unopkg or a headless office through WithUnopkgOrManager, and its result decides whether the copy
 * may replace the user's store. Keys come before the extension, so a run that fails later can
 * already have changed them; a repeated registration writes them again.
 */
#include "AddinInstall.h"

#include <glog/logging.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <com/sun/star/deployment/DeploymentException.hpp>
#include <com/sun/star/deployment/ExtensionManager.hpp>
#include <com/sun/star/deployment/XPackage.hpp>

#include "Approving.h"
#include "ExtensionPackage.h"
#include "ExtensionStore.h"
#include "InstalledExtension.h"
#include "RegistrationScript.h"
#include "office/OfficeProcess.h"
#include "office/UnoValues.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/key_store.h"
#include "platform/machine_info.h"
#include "platform/named_lock.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace slidehook {
namespace {

// False when unopkg did not end with 0: one that crashed or had to be ended may have left the
// copy half-changed, so the copy is not used.
bool RunUnopkg(std::vector<std::string> args, const Workplace& place, std::chrono::seconds limit) {
  // Both options follow the subcommand, so args.front() still names it in the log lines below.
  // They point unopkg at the private profile and the copied store, which keeps it off the user's
  // own. The vector is taken by value, so the caller's list does not grow.
  args.push_back("-env:UserInstallation=" + office::FileUrlOfPath(place.profile));
  args.push_back("-env:UNO_USER_PACKAGES_CACHE=" + office::FileUrlOfPath(place.store));
  const std::string program = office::OfficeProgramFolder() + "/unopkg";
  const platform::ChildProcess::Options start{.workingFolder = {}, .endsWithThread = true};
  platform::ChildProcess child = platform::ChildProcess::Start(program, args, start);
  if (!child.started()) {
    LOG(ERROR) << "cannot start " << program;
    return false;
  }
  const std::optional<int> code = child.Wait(limit);
  // No code means the limit passed with the child still running. It is ended before returning
  // because the caller then deletes the folders it works in.
  if (!code) {
    LOG(ERROR) << "unopkg " << args.front() << " did not end in " << limit.count()
               << " s; its copy of the extensions is not used";
    child.Terminate();
    return false;
  }
  if (*code != 0)
    LOG(ERROR) << "unopkg " << args.front() << " ended with " << *code
               << "; its copy of the extensions is not used";
  return *code == 0;
}

// The extension's file name: the office remembers an extension by its identifier and this.
std::string PackageName(const AddinIdentity& addin) {
  // Everything before the first dot counts, so "Sample.Connect" gives "Sample.oxt"; an id without
  // a dot is used whole. Installing, checking and removing all use this name, so they must keep
  // agreeing on it.
  const std::string id = addin.progId;
  return id.substr(0, id.find('.')) + ".oxt";
}

using ManagerWork =
    std::function<void(const css::uno::Reference<css::deployment::XExtensionManager>&)>;

// The office's own extension manager, in a private headless office of ours. True only when the
// office ended on its own with code 0 afterwards: one we had to end, or that crashed, may not
// have written the store whole.
bool WithExtensionManager(const Workplace& place, const ManagerWork& work) {
  office::OfficeOptions options;
  // The private profile and the copied store play the same part here as the two -env options do
  // for unopkg.
  options.profileFolder = place.profile;
  options.userPackagesCache = office::FileUrlOfPath(place.store);
  options.endsWithStartingThread = true;
  office::StartError error;
  std::unique_ptr<office::OfficeProcess> office = office::OfficeProcess::Start(options, &error);
  if (!office) {
    LOG(ERROR) << "no office for the extension manager: " << error.text;
    return false;
  }
  try {
    // The manager's reference is a temporary that ends with this statement, so none is held here
    // when Quit ends the office behind it.
    work(css::deployment::ExtensionManager::get(office->context()));
  } catch (const css::deployment::DeploymentException& e) {
    // This handler stands before the one for css::uno::Exception, its base, which would otherwise
    // take the exception and lose the cause. If Cause holds no exception, the extraction leaves
    // `cause` as it is and its message is empty.
    css::uno::Exception cause;
    e.Cause >>= cause;
    LOG(ERROR) << "the extension manager failed: " << e.Message << " (" << cause.Message << ")";
    return false;
  } catch (const css::uno::Exception& e) {
    LOG(ERROR) << "the extension manager failed: " << e.Message;
    return false;
  }
  if (!office->Quit()) {
    LOG(ERROR) << "our office did not end cleanly; its copy of the extensions is not used";
    return false;
  }
  return true;
}

// unopkg `args` on the copy, or the manager's `work`.
bool WithUnopkgOrManager(ExtensionChanger changer, const std::vector<std::string>& args,
                         const Workplace& place, std::chrono::seconds limit,
                         const ManagerWork& work) {
  // Only the unopkg path is bounded by `limit`; the manager's work runs without it.
  return changer == ExtensionChanger::kUnopkg ? RunUnopkg(args, place, limit)
                                              : WithExtensionManager(place, work);
}

// Registrations and unregistrations of both add-ins run one at a time: each changes a copy of
// the same store, and a swap would undo the other's.
std::unique_ptr<platform::NamedLock> LockRegistrations(std::chrono::seconds limit) {
  // The caller keeps the returned pointer in a local for the rest of its run, so the lock covers
  // keys and store together. Null means the lock was not obtained and nothing may be changed.
  auto lock = std::make_unique<platform::NamedLock>("slidehook-register");
  if (lock->Lock(limit)) return lock;
  LOG(ERROR) << "another registration still runs after " << limit.count() << " s";
  return nullptr;
}

constexpr char kUserRepository[] = "user";

bool AddExtension(ExtensionChanger changer, const std::string& package, const Workplace& place,
                  std::chrono::seconds limit) {
  // --force lets the package replace an installed one, and --suppress-license keeps unopkg from
  // asking about a licence, since nobody is there to answer.
  return WithUnopkgOrManager(
      changer, {"add", "--force", "--suppress-license", package}, place, limit, [&](const auto& manager) {
        // The empty arguments are the install properties and the abort channel. Approving answers
        // the manager's questions, and its reference count frees it after the call.
        manager->addExtension(office::ToOu(office::FileUrlOfPath(package)), {}, kUserRepository,
                              {}, new Approving());
      });
}

bool RemoveExtension(ExtensionChanger changer, const AddinIdentity& addin,
                     const std::string& packageName, const Workplace& place,
                     std::chrono::seconds limit) {
  // unopkg finds the extension by identifier alone, while the manager also needs the package's
  // file name and the repository.
  return WithUnopkgOrManager(changer, {"remove", addin.extensionId}, place, limit,
                             [&](const auto& manager) {
    manager->removeExtension(office::ToOu(addin.extensionId), office::ToOu(packageName),
                             kUserRepository, {}, new Approving());
  });
}

}  // namespace

std::string OfficeUserInstallation() {
  // getenv gives null for an unset variable, and a std::string must not be built from null, so it
  // becomes "" and the home folder decides. A configured setting wins over this default and must
  // be a file URL, because callers turn it back into a path.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string folder = DefaultOfficeProfile(config ? config : "", platform::HomeFolder());
  return platform::Settings::Instance().Get("office.user_installation",
                                            office::FileUrlOfPath(folder));
}

ExtensionChanger DefaultExtensionChanger() {
  return platform::RunsAsRoot() ? ExtensionChanger::kOfficeManager : ExtensionChanger::kUnopkg;
}

bool RegisterAddin(const AddinIdentity& addin, const std::string& modulePath,
                   std::chrono::seconds limit, ExtensionChanger changer) {
  // Read before the lock and the keys, so an unreadable library fails without having changed
  // anything.
  std::optional<std::string> library = platform::ReadFile(modulePath);
  if (!library) {
    LOG(ERROR) << "cannot read " << modulePath;
    return false;
  }
  const std::string libraryName = std::filesystem::path(modulePath).filename();
  std::vector<platform::ZipSourceEntry> files =
      ExtensionFiles(addin, libraryName, std::move(*library));
  const std::string profile = office::PathOfFileUrl(OfficeUserInstallation());
  // The console and the station may register at once; the later one then finds it done. The
  // keys too are written under the lock, so an unregistration beside cannot remove them after.
  const std::unique_ptr<platform::NamedLock> registering = LockRegistrations(limit);
  if (!registering) return false;
  platform::KeyStore classes(platform::Hive::ClassesRoot);
  platform::KeyStore user(platform::Hive::CurrentUser);
  if (!WriteRegistration(addin, modulePath, classes, user)) {
    LOG(ERROR) << "the add-in's keys could not be written";
    return false;
  }
  RemoveLeftoverCopies(profile);
  // This has to come before the packing, which moves the contents out of `files`. The keys are
  // already written here, so a current extension still gets its keys renewed.
  if (InstalledExtensionMatches(profile, PackageName(addin), files)) {
    LOG(INFO) << "the installed " << PackageName(addin) << " is current; nothing to do";
    return true;
  }
  // Waiting here avoids packing and installing while an office is already open.
  // ChangeExtensionStore waits again before the swap, for an office started in between.
  if (!WaitForOfficeEnd(profile)) return false;
  LOG(INFO) << "installing " << PackageName(addin) << " into " << profile;
  // Lives until the function returns, because each retry of the store change installs the same
  // package from this folder.
  const ScratchFolder scratch;
  bool ok = scratch.made();
  const std::string package = scratch.path() + "/" + PackageName(addin);
  std::string error;
  ok = ok && platform::ZipCompress(package, std::move(files), &error);
  if (!ok) LOG(ERROR) << "the extension could not be packed: " << error;
  return ok && ChangeExtensionStore(profile, [&](const Workplace& place) {
           return AddExtension(changer, package, place, limit);
         });
}

bool UnregisterAddin(const AddinIdentity& addin, std::chrono::seconds limit,
                     ExtensionChanger changer) {
  const std::string profile = office::PathOfFileUrl(OfficeUserInstallation());
  const std::unique_ptr<platform::NamedLock> registering = LockRegistrations(limit);
  if (!registering) return false;
  platform::KeyStore classes(platform::Hive::ClassesRoot);
  platform::KeyStore user(platform::Hive::CurrentUser);
  // Keys and extension are removed independently: a failure here is remembered in `ok`, but the
  // extension is still taken out.
  bool ok = RemoveRegistration(addin, classes, user);
  RemoveLeftoverCopies(profile);
  ok &= ChangeExtensionStore(profile, [&](const Workplace& place) {
    return RemoveExtension(changer, addin, PackageName(addin), place, limit);
  });
  return ok;
}

}  // namespace slidehook
