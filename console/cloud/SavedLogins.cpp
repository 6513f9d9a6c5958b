/*
 * Keeps login names and password digests in enciphered JSON files, one folder per user plus one
 * file for the last login. Save writes both kinds, ReadLast reads the last login, and ComboNames
 * rebuilds the list of names from the folders. That works because UserFolderName and
 * DecodeUserFolderName are inverses, and the name inside a file has to agree with its folder. An
 * empty root or secret turns saving and reading off.
 */
#include "SavedLogins.h"

#include "JsonEscape.h"
#include "jsonread/JsonRead.h"
#include "foundation/CryptFile.h"
#include "course/QZUtils.h"
#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"

#include <glog/logging.h>

#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Counted in bytes after escaping. A three-byte UTF-8 character takes nine, so 28 of them (252)
// fit and 29 (261) do not.
constexpr std::size_t kMaxFolderName = 255;

// Explicit ranges keep the result independent of the locale, which isalnum would not.
bool PlainByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// A member that is a string, else empty.
std::string TextMember(const Json::Value& root, const char* name) {
  const Json::Value& value = root[name];
  return value.isString() ? value.asString() : std::string();
}

}  // namespace

std::string PasswordDigest(const std::wstring& password) {
  return CCryptFile().GetHashString(platform::ToUtf8(password), 0);
}

std::string UserFolderName(const std::string& utf8Name) {
  std::string name;
  // The byte must be unsigned: 0xE5 then prints as %E5, while a negative char would be widened to
  // FFFFFFE5.
  for (unsigned char c : utf8Name) {
    if (PlainByte(c))
      name += static_cast<char>(c);
    else
      name += FormatString("%%%02X", c);
  }
  return name;
}

std::optional<std::string> DecodeUserFolderName(const std::string& folderName) {
  std::string name;
  for (std::size_t i = 0; i < folderName.size(); ++i) {
    const char c = folderName[i];
    if (c != '%') {
      // UserFolderName leaves no such byte bare, so a folder name holding one was not made by it.
      if (!PlainByte(static_cast<unsigned char>(c))) return std::nullopt;
      name += c;
      continue;
    }
    // Two digits must follow the "%": in "a%4" i is 1, and 3 >= 3 refuses the name.
    if (i + 2 >= folderName.size()) return std::nullopt;
    const int high = HexValue(folderName[i + 1]);
    const int low = HexValue(folderName[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    name += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return name;
}

SavedLogins::SavedLogins(std::string root, std::string secret)
    : root_(std::move(root)), secret_(std::move(secret)) {}

SavedLogins SavedLogins::ForThisUser() {
  const std::string data = platform::UserDataFolder();
  // Without a data folder the root must stay empty, since "User/" alone would be a path relative
  // to the working directory.
  return SavedLogins(data.empty() ? std::string() : data + "User/", UserSecretKeyText());
}

std::string SavedLogins::UserFilePath(const std::string& utf8Name) const {
  return root_ + UserFolderName(utf8Name) + "/user.dat";
}

bool SavedLogins::MakeFolder(const std::string& path) const {
  // The link itself is examined, so a link standing where the folder belongs is refused here
  // instead of leading the files elsewhere.
  if (const auto status = platform::StatPath(path, false)) {
    if (status->type == platform::EntryType::Folder) return true;
    LOG(ERROR) << "SavedLogins: " << path << " is no folder (a link is not followed)";
    return false;
  }
  std::error_code ec;
  // create_directory also returns false, without an error, when the folder has appeared since the
  // check above, so only a false result with an error is a failure.
  if (!fs::create_directory(path, ec) && ec) {
    LOG(ERROR) << "SavedLogins: cannot create " << path << ": " << ec.message();
    return false;
  }
  fs::permissions(path, fs::perms::owner_all, ec);
  return true;
}

bool SavedLogins::Save(const SavedLogin& login, const std::string& date) const {
  if (root_.empty() || secret_.empty()) {
    LOG(WARNING) << "SavedLogins: no per-user secret; the login is not saved";
    return false;
  }
  // The trailing "/" is cut because a path ending in a slash makes the system follow a link, which
  // would defeat the check in MakeFolder.
  if (!MakeFolder(root_.substr(0, root_.size() - 1))) return false;
  CCryptFile crypt;
  const std::string name = JsonEscape(login.username);
  const std::string digest = JsonEscape(login.password);
  const std::string folder = UserFolderName(login.username);
  if (folder.size() > kMaxFolderName) {
    LOG(WARNING) << "SavedLogins: the user name is too long for a folder; no entry is kept";
  } else if (MakeFolder(root_ + folder)) {
    const std::string text = "{\"username\":\"" + name + "\",\"password\":\"" + digest + "\"}";
    if (!crypt.EncryptToFile(root_ + folder + "/user.dat", text, UserKey()))
      LOG(ERROR) << "SavedLogins: the user's file cannot be written";
  }
  const std::string last = "{\"username\":\"" + name + "\",\"date\":\"" + JsonEscape(date) +
                           "\",\"password\":\"" + digest + "\"}";
  // This file alone decides the result; trouble with the user's own file was only logged above.
  return crypt.EncryptToFile(LastLoginPath(), last, LastKey());
}

std::optional<SavedLogin> SavedLogins::ReadLast() const {
  if (root_.empty() || secret_.empty() || !platform::IsFile(LastLoginPath())) return std::nullopt;
  const std::string text = CCryptFile().DecryptFromFile(LastLoginPath(), LastKey());
  Json::Value root;
  if (text.empty() || !ReadJson(text, &root) || !root.isObject()) return std::nullopt;
  SavedLogin login{TextMember(root, "username"), TextMember(root, "password")};
  if (login.username.empty() || login.password.empty()) return std::nullopt;
  return login;
}

std::vector<std::wstring> SavedLogins::ComboNames() const {
  std::vector<std::wstring> names;
  if (root_.empty() || secret_.empty() || !platform::IsFolder(root_)) return names;
  CCryptFile crypt;
  for (const platform::DirEntry& entry : platform::ListFolder(root_)) {
    if (entry.type != platform::EntryType::Folder) continue;
    const std::optional<std::string> name = DecodeUserFolderName(entry.name);
    const std::string file = root_ + entry.name + "/user.dat";
    // Encoding the decoded name again rejects other spellings, such as "%41" for "A" or a
    // lower-case "%e5". Otherwise two folders could offer the same name.
    if (!name || UserFolderName(*name) != entry.name || !platform::IsFile(file)) continue;
    const std::string text = crypt.DecryptFromFile(file, UserKey());
    Json::Value root;
    if (text.empty() || !ReadJson(text, &root) || !root.isObject()) continue;
    // All users' files share one key, so a file copied into another user's folder still deciphers;
    // only the name inside tells them apart.
    if (TextMember(root, "username") != *name) continue;
    names.insert(names.begin(), platform::FromUtf8(*name));
  }
  return names;
}

void SavedLogins::ForgetLast() const {
  if (root_.empty()) return;
  std::error_code ec;
  // A file that is already gone sets no error, so forgetting twice stays quiet.
  fs::remove(LastLoginPath(), ec);
  if (ec) LOG(WARNING) << "SavedLogins: cannot delete the last login: " << ec.message();
}

std::string LoginDateText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return FormatString("%d-%02d-%02d %02d:%02d:%02d\n", local.tm_year + 1900, local.tm_mon + 1,
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}
