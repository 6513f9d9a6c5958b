/*
 * Keeps registry-like trees of keys and values in XML files, one file per hive. No parsed tree
 * outlives a call: a read loads the whole file again, walks it and copies out what it found,
 * without taking the lock. A change goes through Modify, which holds the named lock while it loads
 * the file, applies the caller's step and writes the result through WriteFileAtomic. Key and value
 * names match without regard to ASCII case.
 */
#include "platform/key_store.h"

#include <glog/logging.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <sstream>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/named_lock.h"

namespace platform {
namespace {

// How long a change waits for the store's lock before it fails with nothing written.
constexpr auto kLockTimeout = std::chrono::milliseconds(5000);
// Values keep their bytes: no line-end folding, a value of blanks stays blanks.
constexpr unsigned kParseOptions =
    (pugi::parse_default & ~pugi::parse_eol) | pugi::parse_ws_pcdata_single;

// The result goes into both the file name and the lock name, so a changed spelling would leave an
// existing store unread.
const char* HiveName(Hive hive) {
  switch (hive) {
    case Hive::ClassesRoot: return "HKEY_CLASSES_ROOT";
    case Hive::CurrentUser: return "HKEY_CURRENT_USER";
    case Hive::LocalMachine: return "HKEY_LOCAL_MACHINE";
  }
  return "HKEY_CURRENT_USER";
}

std::vector<std::string> SplitKey(const std::string& key) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(key);
  while (std::getline(in, part, '\\')) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Folds A to Z only, byte by byte, so the result does not depend on the locale; letters outside
// ASCII must match exactly.
bool SameName(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] && i < b.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  // Both names must end together, or "App" would match "Apple".
  return a[i] == '\0' && i == b.size();
}

// The first match in document order, or a null node. An element without a name attribute reads as
// having the empty name.
pugi::xml_node Child(pugi::xml_node parent, const char* element, const std::string& name) {
  for (pugi::xml_node n : parent.children(element)) {
    if (SameName(n.attribute("name").value(), name)) return n;
  }
  return {};
}

// Creates nothing: the first missing part ends the walk with a null node.
pugi::xml_node FindKey(pugi::xml_node hive, const std::string& key) {
  pugi::xml_node node = hive;
  for (const std::string& part : SplitKey(key)) {
    node = Child(node, "key", part);
    if (!node) break;
  }
  return node;
}

// Adds the parts that are missing, spelled as given here; parts already there keep their own
// spelling.
pugi::xml_node MakeKey(pugi::xml_node hive, const std::string& key) {
  pugi::xml_node node = hive;
  for (const std::string& part : SplitKey(key)) {
    pugi::xml_node next = Child(node, "key", part);
    if (!next) {
      next = node.append_child("key");
      next.append_attribute("name") = part.c_str();
    }
    node = next;
  }
  return node;
}

// Loads the store; a missing file is an empty hive. A file that does not parse is reported
// through `broken`, one that is there but cannot be read (no access, out of descriptors)
// through `unreadable`; both read as empty.
pugi::xml_node Load(const std::string& path, pugi::xml_document& doc, bool* broken,
                    bool* unreadable) {
  *broken = *unreadable = false;
  // When ReadFile fails, errno alone tells a missing file from an unreadable one, so no other call
  // may come before the test below.
  if (const auto text = ReadFile(path)) {
    const pugi::xml_parse_result r = doc.load_buffer(text->data(), text->size(), kParseOptions);
    // Well-formed XML without a top "hive" element counts as damaged too.
    if (!r || !doc.child("hive")) {
      LOG(ERROR) << "key store " << path << " is damaged: " << r.description();
      *broken = true;
      // A failed parse can leave part of a tree behind; it must not mix with the empty hive added
      // below.
      doc.reset();
    }
  } else if (errno != ENOENT) {
    LOG(ERROR) << "cannot read key store " << path << ": " << std::strerror(errno);
    *unreadable = true;
  }
  // Callers thus get a real node to search or append to, whatever became of the file.
  if (!doc.child("hive")) doc.append_child("hive");
  return doc.child("hive");
}

// Drops both flags: a reader sees a damaged or unreadable store as empty. The node belongs to
// `doc`, which must outlive it.
pugi::xml_node LoadForReading(const std::string& path, pugi::xml_document& doc) {
  bool broken, unreadable;
  return Load(path, doc, &broken, &unreadable);
}

// A value of another type counts as absent, and so does any value of a null key.
pugi::xml_node Value(pugi::xml_node key, const std::string& name, const char* type) {
  pugi::xml_node v = key ? Child(key, "value", name) : pugi::xml_node();
  return v && std::string(v.attribute("type").value()) == type ? v : pugi::xml_node();
}

// Runs `change` on the current file under the store's lock and writes the result when it says
// something changed. `change` returns false to give up without writing.
template <class Change>
bool Modify(const std::string& path, const std::string& lockName, Change change) {
  // The path is empty when the constructor found no user folder.
  if (path.empty()) return false;
  const std::size_t slash = path.rfind('/');
  if (slash != std::string::npos && !EnsurePrivateFolder(path.substr(0, slash))) return false;
  NamedLock lock(lockName);
  // The lock comes before Load, since two writers starting from the same old file would lose one
  // of the changes.
  if (!lock.Lock(kLockTimeout)) {
    LOG(ERROR) << "key store " << path << " stayed locked";
    return false;
  }
  pugi::xml_document doc;
  bool broken, unreadable;
  pugi::xml_node hive = Load(path, doc, &broken, &unreadable);
  bool changed = false;
  // A store that cannot be read now would be written over with this one change alone.
  bool ok = !unreadable && change(hive, changed);
  if (ok && changed) {
    // The damaged file was read as an empty hive, so writing now would drop its old content; a
    // copy must exist first. A change that alters nothing leaves the damaged file where it is.
    if (broken && CopyAsideBroken(path).empty()) {
      ok = false;  // never write over a damaged file that could not be kept
    } else {
      std::ostringstream out;
      doc.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
      ok = WriteFileAtomic(path, out.str(), 0600);
    }
  }
  lock.Unlock();
  // True also when nothing had to change.
  return ok;
}

// Sets `changed` whenever the tree differs afterwards. If MakeKey adds a key, that key has no
// value yet, so the early return below cannot hide the addition.
bool SetValue(pugi::xml_node hive, const std::string& key, const std::string& name,
              const char* type, const std::string& text, bool& changed) {
  pugi::xml_node k = MakeKey(hive, key);
  pugi::xml_node v = Child(k, "value", name);
  if (v && std::string(v.attribute("type").value()) == type && text == v.text().get()) {
    return true;  // nothing to write
  }
  if (!v) {
    v = k.append_child("value");
    v.append_attribute("name") = name.c_str();
    v.append_attribute("type");
  }
  // An existing value changes its type in place: a dword 5 set over the string "5" replaces it,
  // and one name never gets two values here.
  v.attribute("type") = type;
  v.text() = text.c_str();
  changed = true;
  return true;
}

// The names of the children of `node` with the tag `tag`, in document order.
std::vector<std::string> ChildNames(pugi::xml_node node, const char* tag) {
  std::vector<std::string> names;
  for (pugi::xml_node n : node.children(tag)) names.push_back(n.attribute("name").value());
  return names;
}

}  // namespace

// For the current user this gives keystore/HKEY_CURRENT_USER.xml below the user folder, and the
// same name without .xml for the lock. With no user folder the path stays empty and every change
// fails.
KeyStore::KeyStore(Hive hive) {
  const std::string folder = UserFolder();
  path_ = folder.empty() ? std::string() : folder + "keystore/" + HiveName(hive) + ".xml";
  lockName_ = std::string("keystore/") + HiveName(hive);
}

// Stores opened on the same path must get the same lock name, or their changes are not kept apart.
KeyStore::KeyStore(std::string path, std::string lockName)
    : path_(std::move(path)), lockName_(std::move(lockName)) {}

// An empty key names the hive, which Load supplies even for a missing file, so the answer is then
// true.
bool KeyStore::KeyExists(const std::string& key) const {
  pugi::xml_document doc;
  return static_cast<bool>(FindKey(LoadForReading(path_, doc), key));
}

// A missing key gives an empty list, just like a key without subkeys.
std::vector<std::string> KeyStore::SubKeys(const std::string& key) const {
  pugi::xml_document doc;
  return ChildNames(FindKey(LoadForReading(path_, doc), key), "key");
}

std::vector<std::string> KeyStore::ValueNames(const std::string& key) const {
  pugi::xml_document doc;
  return ChildNames(FindKey(LoadForReading(path_, doc), key), "value");
}

std::optional<std::string> KeyStore::GetString(const std::string& key,
                                               const std::string& name) const {
  pugi::xml_document doc;
  const pugi::xml_node v = Value(FindKey(LoadForReading(path_, doc), key), name, "string");
  if (!v) return std::nullopt;
  // Copied because the text lies in `doc`, which ends with this call.
  return std::string(v.text().get());
}

std::optional<std::uint32_t> KeyStore::GetDword(const std::string& key,
                                                const std::string& name) const {
  pugi::xml_document doc;
  const pugi::xml_node v = Value(FindKey(LoadForReading(path_, doc), key), name, "dword");
  if (!v) return std::nullopt;
  const char* text = v.text().get();
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it on success.
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  // Refuses empty text, trailing characters and numbers over 32 bits: "4294967295" passes,
  // "4294967296" does not.
  if (errno != 0 || end == text || *end != '\0' || n > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

bool KeyStore::CreateKey(const std::string& key) {
  return Modify(path_, lockName_, [&](pugi::xml_node hive, bool& changed) {
    changed = !FindKey(hive, key);
    if (changed) MakeKey(hive, key);
    return true;
  });
}

// Takes the key's subkeys and values with it. A key that is not there counts as deleted.
bool KeyStore::DeleteKey(const std::string& key) {
  if (SplitKey(key).empty()) return false;  // the hive itself stays
  return Modify(path_, lockName_, [&](pugi::xml_node hive, bool& changed) {
    const pugi::xml_node node = FindKey(hive, key);
    changed = static_cast<bool>(node);
    if (changed) node.parent().remove_child(node);
    return true;
  });
}

bool KeyStore::SetString(const std::string& key, const std::string& name,
                         const std::string& value) {
  if (value.find('\0') != std::string::npos) return false;  // the file could not keep it
  return Modify(path_, lockName_, [&](pugi::xml_node hive, bool& changed) {
    return SetValue(hive, key, name, "string", value, changed);
  });
}

// Stored as decimal text, the form GetDword parses.
bool KeyStore::SetDword(const std::string& key, const std::string& name, std::uint32_t value) {
  return Modify(path_, lockName_, [&](pugi::xml_node hive, bool& changed) {
    return SetValue(hive, key, name, "dword", std::to_string(value), changed);
  });
}

// The key stays even when this was its last value; a missing key or value is a success.
bool KeyStore::DeleteValue(const std::string& key, const std::string& name) {
  return Modify(path_, lockName_, [&](pugi::xml_node hive, bool& changed) {
    pugi::xml_node k = FindKey(hive, key);
    const pugi::xml_node v = k ? Child(k, "value", name) : pugi::xml_node();
    changed = static_cast<bool>(v);
    if (changed) k.remove_child(v);
    return true;
  });
}

}  // namespace platform
