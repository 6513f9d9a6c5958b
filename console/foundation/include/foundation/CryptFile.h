// Digests of byte strings and texts kept enciphered in a file.
//
// An enciphered file is AES-256-GCM under the SHA-256 of the key text:
//   "TVXC" | version 1 | 12-byte random nonce | ciphertext | 16-byte tag
// (the first five bytes are authenticated too). A damaged, truncated or foreign file, or a
// wrong key text, decrypts to the empty text. Files are written atomically with mode 0600.
#pragma once

#include <string>

class CCryptFile {
 public:
  // Lower-case hexadecimal digest: algorithm 1 SHA-1 (40 characters), any other MD5 (32).
  // Empty only when the digest cannot be computed.
  std::string GetHashString(std::string data, int algorithm);

  // Enciphers `text` (up to its first NUL) under `key` into `path`, replacing the file.
  bool EncryptToFile(const std::string& path, const std::string& text, const std::string& key);

  // The text enciphered in `path` under `key` (up to its first NUL), or empty.
  std::string DecryptFromFile(const std::string& path, const std::string& key);
};

// A per-user random secret as 64 hexadecimal characters, for key texts that must not be
// guessable from the machine: 32 random bytes made once in the per-user data folder
// ("secret.key", mode 0600). Empty when it can be neither read nor made.
std::string UserSecretKeyText();
