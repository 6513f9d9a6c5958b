/*
 * Writes and deletes the COM-style keys that describe the add-in: its two program ids and its
 * class below the classes root, and its PowerPoint add-in entry below the current user. Program
 * ids and class refer to each other, so both functions build the key names from the same helpers.
 * Every step is attempted even after one failed, and the result is true only if all succeeded.
 */
#include "RegistrationScript.h"

namespace slidehook {
namespace {

constexpr char kClassName[] = "Connect Class";
constexpr char kAddinText[] = "Tavix PPT Addin";
constexpr std::uint32_t kLoadAtStart = 3;

std::string VersionedProgId(const AddinIdentity& addin) {
  // "Sample.Connect" becomes "Sample.Connect.1"; the plain id names this one in its CurVer key.
  return std::string(addin.progId) + ".1";
}

std::string ClassKey(const AddinIdentity& addin) {
  return std::string("CLSID\\") + addin.classId;
}

}  // namespace

bool WriteRegistration(const AddinIdentity& addin, const std::string& modulePath,
                       platform::KeyStore& classesRoot, platform::KeyStore& currentUser) {
  const std::string versioned = VersionedProgId(addin);
  const std::string classKey = ClassKey(addin);
  // &= evaluates its right side even when `ok` is already false, where && would skip the remaining
  // writes.
  bool ok = classesRoot.SetString(versioned, "", kClassName);
  ok &= classesRoot.SetString(versioned + "\\CLSID", "", addin.classId);
  ok &= classesRoot.SetString(addin.progId, "", kClassName);
  ok &= classesRoot.SetString(std::string(addin.progId) + "\\CLSID", "", addin.classId);
  ok &= classesRoot.SetString(std::string(addin.progId) + "\\CurVer", "", versioned);
  // Has to precede the writes below it, which fill the key again; values from an earlier
  // registration do not survive.
  ok &= classesRoot.DeleteKey(classKey);  // replaced whole
  ok &= classesRoot.SetString(classKey, "", kClassName);
  ok &= classesRoot.SetString(classKey + "\\ProgID", "", versioned);
  ok &= classesRoot.SetString(classKey + "\\VersionIndependentProgID", "", addin.progId);
  ok &= classesRoot.CreateKey(classKey + "\\Programmable");
  ok &= classesRoot.SetString(classKey + "\\InprocServer32", "", modulePath);
  ok &= classesRoot.SetString(classKey + "\\InprocServer32", "ThreadingModel", "Apartment");
  ok &= classesRoot.SetString(classKey + "\\TypeLib", "", addin.typeLibrary);

  const std::string addinKey = std::string(kAddinsKey) + "\\" + addin.progId;
  ok &= currentUser.SetString(addinKey, "Description", kAddinText);
  ok &= currentUser.SetString(addinKey, "FriendlyName", kAddinText);
  ok &= currentUser.SetDword(addinKey, "LoadBehavior", kLoadAtStart);
  return ok;
}

bool RemoveRegistration(const AddinIdentity& addin, platform::KeyStore& classesRoot,
                        platform::KeyStore& currentUser) {
  // The versioned id is a sibling of the plain one, not a key beneath it, so each needs its own
  // deletion.
  bool ok = classesRoot.DeleteKey(VersionedProgId(addin));
  ok &= classesRoot.DeleteKey(addin.progId);
  ok &= classesRoot.DeleteKey(ClassKey(addin));
  ok &= currentUser.DeleteKey(std::string(kAddinsKey) + "\\" + addin.progId);
  return ok;
}

}  // namespace slidehook
