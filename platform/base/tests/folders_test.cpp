/*
 * Checks where the per-user folders lie, that they are private (mode 0700), and what happens when
 * a place is unsuitable. Several tests point an XDG variable elsewhere for a moment; the
 * environment belongs to the whole process, so each puts the saved value back for the tests after
 * it.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace platform {
namespace {

// A path that cannot be read gives 0, which never equals the 0700 the tests expect.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST(Folders, PerUserFoldersArePrivateAndEndWithSlash) {
  for (const std::string& f : {UserFolder(), UserDataFolder(), RuntimeFolder(), TempFolder()}) {
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back(), '/') << f;
    EXPECT_EQ(ModeOf(f), 0700u) << f;
  }
  EXPECT_EQ(UserFolder(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/Tavix/");
  EXPECT_EQ(TempFolder(), RuntimeFolder() + "tmp/");
}

TEST(Folders, DataHomeFromXdgOrHome) {
  const std::string saved = std::getenv("XDG_DATA_HOME");
  EXPECT_EQ(DataHomeFolder(), saved);
  EXPECT_EQ(UserDataFolder(), saved + "/Tavix/");
  // Trailing slashes in the variable must not show up in the result.
  setenv("XDG_DATA_HOME", (saved + "//").c_str(), 1);
  EXPECT_EQ(DataHomeFolder(), saved);
  unsetenv("XDG_DATA_HOME");
  // Without the variable the XDG default below the home folder applies.
  EXPECT_EQ(DataHomeFolder(), HomeFolder() + "/.local/share");
  setenv("XDG_DATA_HOME", saved.c_str(), 1);
}

TEST(Folders, ProgramFolderHasNoTrailingSlash) {
  const std::string p = ProgramFolder();
  ASSERT_FALSE(p.empty());
  EXPECT_NE(p.back(), '/');
}

TEST(Folders, UniqueFoldersArePrivateAndNeverTheSame) {
  const std::string tmp = std::getenv("TMPDIR");
  EXPECT_EQ(SystemTempFolder(), tmp);
  const std::string a = MakeUniqueFolder(SystemTempFolder(), "unique-");
  const std::string b = MakeUniqueFolder(SystemTempFolder(), "unique-");
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(a.rfind(tmp + "/unique-", 0), 0u) << a;
  EXPECT_EQ(ModeOf(a), 0700u);
  EXPECT_TRUE(MakeUniqueFolder(tmp + "/no/such/parent", "x-").empty());
}

TEST(Folders, PrivateFolderRefusesLinksAndTightensMode) {
  const std::string base = std::string(std::getenv("TMPDIR")) + "/private-test";
  MakeFolders(base);
  const std::string open = base + "/open";
  mkdir(open.c_str(), 0777);
  // mkdir's mode is cut by the umask, for example 0777 to 0755 with 022; chmod sets the wide mode
  // for certain.
  chmod(open.c_str(), 0777);
  EXPECT_TRUE(EnsurePrivateFolder(open));
  EXPECT_EQ(ModeOf(open), 0700u);

  const std::string link = base + "/link";
  // A link left by an earlier run would make symlink fail with EEXIST.
  unlink(link.c_str());
  ASSERT_EQ(symlink(open.c_str(), link.c_str()), 0);
  // The link's target is itself a private folder by now, so the refusal is due to the link alone.
  EXPECT_FALSE(EnsurePrivateFolder(link));

  // Missing parents are created too, and the trailing slash is accepted.
  EXPECT_TRUE(EnsurePrivateFolder(base + "/a/b/c/"));
  EXPECT_EQ(ModeOf(base + "/a/b/c"), 0700u);
}

TEST(Folders, RefusedUserFolderIsEmptyButItsPathIsStillKnown) {
  const std::string saved = std::getenv("XDG_CONFIG_HOME");
  const std::string base = std::string(std::getenv("TMPDIR")) + "/config-with-link";
  MakeFolders(base + "/elsewhere");
  unlink((base + "/Tavix").c_str());
  ASSERT_EQ(symlink((base + "/elsewhere").c_str(), (base + "/Tavix").c_str()), 0);
  setenv("XDG_CONFIG_HOME", base.c_str(), 1);
  // Both are read while the variable points to the prepared folder, and it is restored before any
  // check can fail.
  const std::string folder = UserFolder(), path = UserFolderPath();
  setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  EXPECT_EQ(folder, "");
  EXPECT_EQ(path, base + "/Tavix/");
  // For a folder that is not refused, the path and the folder agree.
  EXPECT_EQ(UserDataFolderPath(), UserDataFolder());
}

TEST(Folders, RuntimeFolderFallsBackWhenXdgIsUnsafe) {
  const std::string saved = std::getenv("XDG_RUNTIME_DIR");
  const std::string bad = std::string(std::getenv("TMPDIR")) + "/xdg-link";
  unlink(bad.c_str());
  ASSERT_EQ(symlink("/", (bad).c_str()), 0);
  // "<link>/tavix" resolves below "/" where we cannot create folders as a normal user, or,
  // as root, is a real folder: either way the result must be a private folder.
  setenv("XDG_RUNTIME_DIR", bad.c_str(), 1);
  const std::string r = RuntimeFolder();
  setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(ModeOf(r), 0700u);
}

}  // namespace
}  // namespace platform
