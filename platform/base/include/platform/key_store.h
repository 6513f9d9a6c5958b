// The key store that stands in for the registry: one XML file per hive in
// UserFolder() + "keystore/", holding keys (paths of names separated by '\') with string and
// 32-bit values. Names compare without regard to ASCII case, as the registry's do.
// Every change is a read-modify-write under a named lock, written with WriteFileAtomic, so the
// user's programs may read and write it at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class Hive { ClassesRoot, CurrentUser, LocalMachine };

class KeyStore {
 public:
  // The store of a hive in the per-user folder.
  explicit KeyStore(Hive hive);
  // A store in a file of its own (tests).
  KeyStore(std::string path, std::string lockName);

  const std::string& path() const { return path_; }

  // Keys: "Software\\Tavix\\Station". Leading, trailing and doubled '\' are ignored; the empty
  // path is the hive itself, which always exists.
  bool KeyExists(const std::string& key) const;
  bool CreateKey(const std::string& key);  // with missing parents; true when it exists after
  bool DeleteKey(const std::string& key);  // with its sub-keys; true when it is gone after
  std::vector<std::string> SubKeys(const std::string& key) const;
  std::vector<std::string> ValueNames(const std::string& key) const;

  // Values; the empty name is the key's default value. A value of the other type reads as
  // missing. Setting a value creates its key.
  std::optional<std::string> GetString(const std::string& key, const std::string& name) const;
  std::optional<std::uint32_t> GetDword(const std::string& key, const std::string& name) const;
  bool SetString(const std::string& key, const std::string& name, const std::string& value);
  bool SetDword(const std::string& key, const std::string& name, std::uint32_t value);
  bool DeleteValue(const std::string& key, const std::string& name);  // true when gone after

 private:
  std::string path_;
  std::string lockName_;
};

}  // namespace platform
