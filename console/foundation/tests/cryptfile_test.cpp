/*
 * Checks the digests, the encrypted login file and the per-user secret, looking at the bytes and
 * permission bits on disk as well as at returned text. The file tests encrypt to one path, alter
 * or replace its content and decrypt it again, where empty text stands for every kind of failure.
 * The secret tests work on the one secret.key in the user data folder, so they share state with
 * each other and start by removing or creating it.
 */
#include "foundation/CryptFile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "platform/folders.h"

namespace {

// A file that cannot be opened reads as empty text, so a missing file and an empty one look alike
// here.
std::string Content(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Keeps the permission bits and drops the file type. The zeroed struct makes a missing file give
// 0, which no expectation here accepts.
unsigned Mode(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(GetHashString, KnownDigests) {
  const struct {
    std::string data;
    int algorithm;
    std::string hex;
  } cases[] = {
      {"", 0, "d41d8cd98f00b204e9800998ecf8427e"},
      {"abc", 0, "900150983cd24fb0d6963f7d28e17f72"},
      {"中文", 0, "a7bac2239fcdcb3a067903d8077c4a07"},
      {"abc", 7, "900150983cd24fb0d6963f7d28e17f72"},  // unknown algorithms mean MD5
      {std::string("abc\0d", 5), 0, "8e108aa8729ef4b71516b96a146593bf"},  // NULs count
      {"", 1, "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", 1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"中文", 1, "7be2d2d20c106eee0836c9bc2b939890a78e8fb3"},
  };
  CCryptFile crypt;
  for (const auto& c : cases) EXPECT_EQ(crypt.GetHashString(c.data, c.algorithm), c.hex);
}

class CryptFileTest : public ::testing::Test {
 protected:
  // Must stay above path: members are initialised in declaration order and path is built from dir.
  TempFolder dir;
  std::string path = dir / "user.dat";
  CCryptFile crypt;
  const std::string key = "machine-key";
  const std::string login = R"({"username":"老师","password":"900150983cd24fb0d6963f7d28e17f72"})";
};

TEST_F(CryptFileTest, RoundTripWithPrivateMode) {
  ASSERT_TRUE(crypt.EncryptToFile(path, login, key));
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Content(path).find("username"), std::string::npos);  // not in the clear
  EXPECT_EQ(crypt.DecryptFromFile(path, key), login);

  // The file is exactly 33 bytes longer than the text, so 1000 bytes give 1033 and no padding is
  // added. At size 0 the decrypted text equals the failure answer, and only the size check tells
  // success apart.
  for (const std::size_t size : {0u, 1u, 1000u, 2500u}) {
    const std::string text(size, 'a');
    ASSERT_TRUE(crypt.EncryptToFile(path, text, key));
    EXPECT_EQ(Content(path).size(), 5 + 12 + size + 16);
    EXPECT_EQ(crypt.DecryptFromFile(path, key), text) << size;
  }
}

// The same text under the same key must still give different bytes; reusing a nonce with one key
// would break the encryption. The first five bytes are the fixed header.
TEST_F(CryptFileTest, EachFileHasItsOwnNonce) {
  ASSERT_TRUE(crypt.EncryptToFile(path, login, key));
  const std::string first = Content(path);
  ASSERT_TRUE(crypt.EncryptToFile(path, login, key));
  EXPECT_NE(Content(path), first);
  EXPECT_EQ(first.substr(0, 5), std::string("TVXC\x01"));
}

// The explicit length 7 carries the NUL and "def" into the string; without it the literal would
// already end at "abc".
TEST_F(CryptFileTest, TextEndsAtItsFirstNul) {
  ASSERT_TRUE(crypt.EncryptToFile(path, std::string("abc\0def", 7), key));
  EXPECT_EQ(crypt.DecryptFromFile(path, key), "abc");
}

TEST_F(CryptFileTest, WrongKeyDamagedOrForeignFilesGiveEmptyText) {
  ASSERT_TRUE(crypt.EncryptToFile(path, login, key));
  const std::string good = Content(path);
  EXPECT_EQ(crypt.DecryptFromFile(path, "other-key"), "");
  EXPECT_EQ(crypt.DecryptFromFile(path, ""), "");

  // Replaces the whole file and decrypts with the right key, so a refusal can come only from the
  // content.
  auto tryContent = [&](const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return crypt.DecryptFromFile(path, key);
  };
  EXPECT_EQ(tryContent(good.substr(0, good.size() - 1)), "");  // truncated tag
  EXPECT_EQ(tryContent(good.substr(0, 20)), "");
  EXPECT_EQ(tryContent(""), "");
  // One bit is flipped in each region: bytes 0 and 4 lie in the header, 10 in the twelve bytes
  // after it, 20 in the encrypted text, which begins at 17, and the last byte in the tag.
  for (const std::size_t at : {std::size_t{0}, std::size_t{4}, std::size_t{10}, std::size_t{20},
                               good.size() - 1}) {
    std::string damaged = good;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x01);
    EXPECT_EQ(tryContent(damaged), "") << "byte " << at;
  }
  EXPECT_EQ(tryContent(login), "");  // a plain file of the old kind
  // The undamaged bytes work again, so the refusals above left nothing behind in the file's
  // handling or in crypt.
  EXPECT_EQ(tryContent(good), login);
  EXPECT_EQ(crypt.DecryptFromFile(dir / "missing", key), "");
}

TEST_F(CryptFileTest, UnwritableTargetFails) {
  EXPECT_FALSE(crypt.EncryptToFile(dir / "missing/user.dat", login, key));
}

TEST(UserSecretKeyText, MadeOnceAndPrivate) {
  const std::string path = platform::UserDataFolder() + "secret.key";
  std::filesystem::remove(path);
  // Programs starting together agree on one secret.
  std::vector<std::string> secrets(8);
  std::vector<std::thread> threads;
  // Each thread writes its own element and the vector never grows meanwhile, so the threads share
  // only the file. They race to create it, and a set of size 1 proves that all got the winner's
  // secret.
  for (std::string& s : secrets) threads.emplace_back([&s] { s = UserSecretKeyText(); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(std::set<std::string>(secrets.begin(), secrets.end()).size(), 1u);
  const std::string secret = secrets[0];
  // The 32 bytes in the file come back as two hexadecimal digits each.
  EXPECT_EQ(secret.size(), 64u);
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(Mode(path), 0600u);
  EXPECT_EQ(Content(path).size(), 32u);
  EXPECT_EQ(UserSecretKeyText(), secret);

  // A damaged secret is kept aside and replaced.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "short";
  // Five bytes are too few for a secret, so a new one is made. It must differ from the old, and
  // the damaged file must survive under another name.
  const std::string fresh = UserSecretKeyText();
  EXPECT_EQ(fresh.size(), 64u);
  EXPECT_NE(fresh, secret);
  bool keptAside = false;
  for (const auto& e : std::filesystem::directory_iterator(platform::UserDataFolder())) {
    keptAside |= e.path().filename().string().starts_with("secret.key.broken-");
  }
  EXPECT_TRUE(keptAside);
}

TEST(UserSecretKeyText, ASecretThatCannotBeReadNowIsKept) {
  const std::string secret = UserSecretKeyText();
  ASSERT_EQ(secret.size(), 64u);
  const std::string path = platform::UserDataFolder() + "secret.key";
  const std::string before = Content(path);
  // Out of descriptors: the file is there but cannot be opened.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit none = old;
  // Only the soft limit drops, so it can be raised again without privileges. Descriptors already
  // open keep working; new ones are refused.
  none.rlim_cur = 0;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &none), 0);
  const std::string during = UserSecretKeyText();
  // Restored before any check, since Content needs a descriptor too. A secret that is merely
  // unreadable must give empty text and must not be replaced, or everything encrypted with it
  // would be lost.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
  EXPECT_EQ(during, "");
  EXPECT_EQ(Content(path), before);
  EXPECT_EQ(UserSecretKeyText(), secret);
}

}  // namespace
