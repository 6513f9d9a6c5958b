// The saved logins below "<per-user data folder>User/": one sub-folder per user holding that
// user's file {"username","password"}, and the last login "User/user.dat"
// {"username","date","password"}, which the console's start-up login reads. The password is
// only ever its digest. Every file is enciphered (CCryptFile) under a key built from the
// per-user secret, so a copied file is useless on another account; without a secret nothing
// is saved or read.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The lower-case hexadecimal MD5 of the password's UTF-8 bytes: the form the login sends.
std::string PasswordDigest(const std::wstring& password);

// A user name as one folder name: every byte outside [A-Za-z0-9_-] becomes %XX, so "/", "."
// and ".." never form a path. DecodeUserFolderName undoes it (nothing for a malformed name).
std::string UserFolderName(const std::string& utf8Name);
std::optional<std::string> DecodeUserFolderName(const std::string& folderName);

struct SavedLogin {
  std::string username;  // UTF-8
  std::string password;  // the digest
};

class SavedLogins {
 public:
  // `root` is the "User/" folder with its trailing "/"; `secret` the per-user secret text.
  SavedLogins(std::string root, std::string secret);
  // UserDataFolder() + "User/" under UserSecretKeyText().
  static SavedLogins ForThisUser();

  // Writes the user's own file and the last-login file (`date` as the login dialog forms it).
  // False when nothing could be saved; a name too long for a folder keeps only the last login.
  bool Save(const SavedLogin& login, const std::string& date) const;
  // The last login, when its file reads and both members are non-empty texts.
  std::optional<SavedLogin> ReadLast() const;
  // The names the combo box offers, first the one to select: sub-folders in sorted order whose
  // file decodes to their own name exactly, each later one placed before the earlier.
  std::vector<std::wstring> ComboNames() const;
  // Deletes the last-login file (the users' own files stay).
  void ForgetLast() const;

  std::string LastLoginPath() const { return root_ + "user.dat"; }
  std::string UserFilePath(const std::string& utf8Name) const;

 private:
  std::string UserKey() const { return secret_; }
  std::string LastKey() const { return secret_ + "qlmzt"; }
  bool MakeFolder(const std::string& path) const;

  std::string root_;
  std::string secret_;
};

// The date text of the last-login file: local time "%d-%02d-%02d %02d:%02d:%02d\n".
std::string LoginDateText();
