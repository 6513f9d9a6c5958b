/*
 * Enciphers texts into files with AES-256-GCM and keeps a random secret for each user. A file
 * holds the header (magic and version), the nonce, the ciphertext and the tag, in that order, and
 * EncryptToFile and DecryptFromFile must agree on it. The AES key is the SHA-256 of a key text.
 * UserSecretKeyText reads the secret, making it when it is missing or damaged, and returns it as
 * 64 hex digits.
 */
#include "foundation/CryptFile.h"

#include <glog/logging.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/file_status.h"
#include "platform/files.h"
#include "platform/folders.h"
#include "platform/open_file.h"

namespace {

constexpr char kMagic[4] = {'T', 'V', 'X', 'C'};
constexpr unsigned char kVersion = 1;
// With 5 header, 12 nonce and 16 tag bytes the smallest file has 33 bytes; a text of 10 bytes
// gives 43.
constexpr std::size_t kHeaderSize = sizeof kMagic + 1;
// Twelve bytes is the default nonce length for GCM in OpenSSL, so neither direction has to set it.
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
// Saved logins are a few hundred bytes; anything far larger is not ours.
constexpr std::size_t kMaxFileSize = 16 << 20;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Writes the high half of each byte first, so 0x3A gives "3a".
std::string Hex(const unsigned char* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0xF];
  }
  return out;
}

// Turns a key text of any length into the 32 bytes that AES-256 needs.
bool Sha256(const std::string& text, unsigned char (&key)[32]) {
  unsigned int size = 0;
  return EVP_Digest(text.data(), text.size(), key, &size, EVP_sha256(), nullptr) == 1 &&
         size == 32;
}

// Without a NUL, find gives npos and the whole text is returned. Texts and keys are both cut this
// way, on writing and on reading, so the same key text leads to the same AES key.
std::string UpToNul(const std::string& text) { return text.substr(0, text.find('\0')); }

}  // namespace

// Algorithm 1 selects SHA-1 and any other number MD5. An empty string means that hashing failed.
std::string CCryptFile::GetHashString(std::string data, int algorithm) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const EVP_MD* md = algorithm == 1 ? EVP_sha1() : EVP_md5();
  if (EVP_Digest(data.data(), data.size(), digest, &size, md, nullptr) != 1) return {};
  return Hex(digest, size);
}

bool CCryptFile::EncryptToFile(const std::string& path, const std::string& text,
                               const std::string& key) {
  const std::string plain = UpToNul(text);
  unsigned char aesKey[32];
  unsigned char nonce[kNonceSize];
  // The nonce is drawn anew for each file, because GCM loses its protection when a nonce is used
  // twice with one key.
  if (!Sha256(UpToNul(key), aesKey) || RAND_bytes(nonce, sizeof nonce) != 1) {
    LOG(ERROR) << "cannot prepare the cipher for " << path;
    return false;
  }
  std::string out(kMagic, sizeof kMagic);
  out += static_cast<char>(kVersion);
  out.append(reinterpret_cast<const char*>(nonce), sizeof nonce);
  const std::size_t cipherAt = out.size();
  // The buffer gets its final size before the pointer into it is taken; growing it later could
  // move the bytes.
  out.resize(cipherAt + plain.size() + kTagSize);
  auto* cipher = reinterpret_cast<unsigned char*>(out.data() + cipherAt);

  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0, tail = 0;
  // The order is fixed: the header goes in first with no output buffer, which authenticates it
  // without enciphering it, then the text, and the tag can be fetched only after the final call.
  // GCM adds no padding, so the tag starts right after plain.size() bytes.
  const bool ok =
      ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, aesKey, nonce) == 1 &&
      EVP_EncryptUpdate(ctx.get(), nullptr, &n, reinterpret_cast<const unsigned char*>(out.data()),
                        kHeaderSize) == 1 &&
      EVP_EncryptUpdate(ctx.get(), cipher, &n,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(ctx.get(), cipher + n, &tail) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, cipher + plain.size()) == 1;
  // Runs before the result is looked at, so the key is wiped on failure as well.
  OPENSSL_cleanse(aesKey, sizeof aesKey);
  if (!ok) {
    LOG(ERROR) << "cannot encipher the text for " << path;
    return false;
  }
  return platform::WriteFileAtomic(path, out, 0600);
}

// Returns an empty string for any failure, so a stored empty text looks the same to the caller.
std::string CCryptFile::DecryptFromFile(const std::string& path, const std::string& key) {
  const std::optional<std::string> file = platform::ReadFile(path);
  if (!file) return {};
  // The minimum size has to be checked before the subtraction below, which would otherwise wrap
  // around for a short file.
  if (file->size() < kHeaderSize + kNonceSize + kTagSize || file->size() > kMaxFileSize ||
      std::memcmp(file->data(), kMagic, sizeof kMagic) != 0 ||
      static_cast<unsigned char>((*file)[sizeof kMagic]) != kVersion) {
    LOG(WARNING) << "not an enciphered file of ours: " << path;
    return {};
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(file->data());
  const unsigned char* nonce = bytes + kHeaderSize;
  const unsigned char* cipher = nonce + kNonceSize;
  const std::size_t cipherSize = file->size() - kHeaderSize - kNonceSize - kTagSize;
  unsigned char tag[kTagSize];
  std::memcpy(tag, cipher + cipherSize, kTagSize);

  unsigned char aesKey[32];
  if (!Sha256(UpToNul(key), aesKey)) return {};
  std::string plain(cipherSize, '\0');
  CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int n = 0, tail = 0;
  // The tag has to be set before the final call, which is the step that verifies header and text.
  // A changed byte or another key makes that call fail.
  const bool ok =
      ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, aesKey, nonce) == 1 &&
      EVP_DecryptUpdate(ctx.get(), nullptr, &n, bytes, kHeaderSize) == 1 &&
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &n, cipher,
                        static_cast<int>(cipherSize)) == 1 &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + n,
                          &tail) == 1;
  OPENSSL_cleanse(aesKey, sizeof aesKey);
  if (!ok) {
    // GCM hands out deciphered bytes before the tag is checked, so the unverified text is wiped
    // and not returned.
    OPENSSL_cleanse(plain.data(), plain.size());
    LOG(WARNING) << "cannot decipher " << path << " (damaged, or another key)";
    return {};
  }
  return UpToNul(plain);
}

namespace {

constexpr std::size_t kSecretSize = 32;

enum class SecretFile { Good, Missing, Damaged, Unreadable };

// Reads the secret file into `hex`. Damaged: there, but no secret of ours (a link, not a
// regular file, another size). Unreadable: it cannot be read now (out of descriptors, an I/O
// error) and must be left as it is, or every saved login would be lost with it.
SecretFile ReadSecret(const std::string& path, std::string& hex) {
  hex.clear();
  platform::OpenOptions options;
  // With noFollow, opening a link fails with ELOOP, which is reported as Damaged below. The
  // non-blocking open keeps a named pipe in this place from holding up the program.
  options.noFollow = true;
  options.nonBlocking = true;
  platform::OpenFile file;
  if (!file.Open(path, options)) {
    if (errno == ENOENT) return SecretFile::Missing;
    return errno == ELOOP ? SecretFile::Damaged : SecretFile::Unreadable;
  }
  // Taken from the open file and not from the path, so type and size describe the file that is
  // read next.
  const std::optional<platform::FileStatus> status = file.Status();
  if (!status) return SecretFile::Unreadable;
  if (status->type != platform::EntryType::File || status->size != kSecretSize) {
    return SecretFile::Damaged;
  }
  unsigned char buf[kSecretSize];
  // The size was right a moment ago, so a short read counts as a passing error and the file is
  // kept.
  if (file.Read(buf, sizeof buf) != kSecretSize) return SecretFile::Unreadable;
  hex = Hex(buf, kSecretSize);
  OPENSSL_cleanse(buf, sizeof buf);
  return SecretFile::Good;
}

// Makes the secret in a file of its own and links it into place, so a reader sees no file or
// a whole one, and of two programs making it at once one wins and both use its secret.
bool MakeSecret(const std::string& path) {
  unsigned char secret[kSecretSize];
  if (RAND_bytes(secret, sizeof secret) != 1) return false;
  const bool made = platform::CreateFileOnce(
      path, std::string_view(reinterpret_cast<const char*>(secret), sizeof secret));
  // Saved at once, because the calls that follow may change errno.
  const int error = errno;
  OPENSSL_cleanse(secret, sizeof secret);
  if (made || error == EEXIST) return true;  // ours, or the one another program made first
  LOG(ERROR) << "cannot store the user secret " << path << ": " << std::strerror(error);
  return false;
}

}  // namespace

// An empty result means there is no secret to use: no data folder, an unreadable file, or a new
// one that could not be stored.
std::string UserSecretKeyText() {
  const std::string folder = platform::UserDataFolder();
  if (folder.empty()) return {};
  const std::string path = folder + "secret.key";
  std::string secret;
  switch (ReadSecret(path, secret)) {
    case SecretFile::Good: return secret;
    case SecretFile::Unreadable:
      LOG(ERROR) << "cannot read the user secret " << path << ": " << std::strerror(errno);
      return {};
    case SecretFile::Damaged:
      // Keep it for a look, then make a new one.
      LOG(ERROR) << "the user secret " << path << " is damaged; making a new one";
      platform::CopyAsideBroken(path);
      // The path must be free again, because MakeSecret takes an existing file for success and
      // would leave the damaged one in place.
      platform::RemoveFile(path);
      break;
    case SecretFile::Missing: break;
  }
  // The secret is read back from the file, not taken from the bytes just made, since the file in
  // place may come from another program.
  if (!MakeSecret(path) || ReadSecret(path, secret) != SecretFile::Good) {
    LOG(ERROR) << "no user secret in " << path;
    secret.clear();
  }
  return secret;
}
