/*
 * Compares an unpacked folder with the list it carries and reads version marks out of program
 * files. MatchesFileList parses the whole list into a map, then walks the folder and looks up what
 * it meets by relative path, testing the size before the hash so that a wrong size costs no read.
 * The count of matched files then shows whether listed names are left over. ProgramVersion works
 * on its own, scanning raw bytes chunk by chunk. The reason pointer is written without a null
 * check, so callers must pass one.
 */
#include "PackageFiles.h"

#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// More than the list of any suite we build: a list beyond it is no list of ours.
constexpr std::uintmax_t kMaxListBytes = 16u << 20;
constexpr std::size_t kChunk = 1 << 20;

// One line of the list without its path, which is the map's key.
struct Listed {
  std::string sha256;
  std::uintmax_t size = 0;
};

// Lower-case hex SHA-256 of a file; empty when it cannot be read.
std::string FileSha256(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  std::string buffer(kChunk, '\0');
  // The last read usually comes up short and sets the fail bit, yet gcount still tells how many
  // bytes arrived, so the tail is hashed before the loop ends.
  while (file) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (file.gcount() > 0 &&
        EVP_DigestUpdate(context.get(), buffer.data(), static_cast<std::size_t>(file.gcount())) != 1)
      return {};
  }
  // Reaching the end also stops the loop; bad() singles out a read error, which must not yield the
  // hash of half a file.
  if (file.bad()) return {};
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest, &size) != 1) return {};
  std::string hex;
  char byte[3];
  // Two digits a byte with a leading zero (10 gives "0a"), so 32 bytes make the 64 characters the
  // list uses.
  for (unsigned int i = 0; i < size; ++i) {
    std::snprintf(byte, sizeof byte, "%02x", digest[i]);
    hex += byte;
  }
  return hex;
}

// The list's entries by path; false with the reason for a list that is missing or malformed.
bool ReadFileList(const fs::path& path, std::map<std::string, Listed>* files, std::string* reason) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || status.type() != fs::file_type::regular) {
    *reason = std::string("no list of its files (") + kFileList + ")";
    return false;
  }
  // A failed file_size returns the largest value, so an unreadable size ends here too.
  if (fs::file_size(path, error) > kMaxListBytes || error) {
    *reason = std::string(kFileList) + " is too large";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    const std::size_t first = line.find(' ');
    // The name is all that follows the second space, so a path may hold spaces: with spaces at 64
    // and 67 the size is the two characters from 65. A line with fewer than two spaces leaves size
    // and name empty and is refused below, as is a blank line.
    const std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
    Listed entry;
    entry.sha256 = line.substr(0, first);
    const std::string size = second == std::string::npos ? std::string() : line.substr(first + 1, second - first - 1);
    const std::string name = second == std::string::npos ? std::string() : line.substr(second + 1);
    const bool hex = entry.sha256.size() == 64 &&
                     entry.sha256.find_first_not_of("0123456789abcdef") == std::string::npos;
    // At most 19 digits, so the value stays below 2^64 and stoull cannot overflow.
    const bool digits = !size.empty() && size.size() < 20 && size.find_first_not_of("0123456789") == std::string::npos;
    if (!hex || !digits || name.empty()) {
      *reason = std::string(kFileList) + " line " + std::to_string(number) + " is not \"<sha256> <size> <path>\"";
      return false;
    }
    entry.size = std::stoull(size);
    if (!files->emplace(name, entry).second) {
      *reason = std::string(kFileList) + " names " + name + " twice";
      return false;
    }
  }
  return true;
}

}  // namespace

bool MatchesFileList(const std::string& folder, std::string* reason) {
  std::map<std::string, Listed> listed;
  if (!ReadFileList(fs::path(folder) / kFileList, &listed, reason)) return false;
  // Every file the package holds must be listed: a planted one is refused like a changed one.
  std::error_code error;
  std::size_t found = 0;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // Folders have no entry of their own; they count through the files in them.
    if (it->symlink_status(error).type() == fs::file_type::directory) continue;
    const std::string name = fs::relative(it->path(), folder, error).generic_string();
    if (name == kFileList) continue;
    const auto entry = listed.find(name);
    if (entry == listed.end()) {
      *reason = name + ": not in its list of files";
      return false;
    }
    // A link or other special file gets the largest 64-bit value, which has 20 digits and so can
    // never equal a listed size.
    const std::uintmax_t size = it->symlink_status(error).type() == fs::file_type::regular
                                    ? fs::file_size(it->path(), error)
                                    : static_cast<std::uintmax_t>(-1);
    if (error || size != entry->second.size || FileSha256(it->path()) != entry->second.sha256) {
      *reason = name + ": its bytes are not those its list names";
      return false;
    }
    ++found;
  }
  // A folder that cannot be opened or read further ends the loop early; without this test it would
  // pass for a completed walk.
  if (error) {
    *reason = folder + ": " + error.message();
    return false;
  }
  if (found != listed.size()) {
    for (const auto& [name, entry] : listed) {
      if (fs::is_regular_file(fs::symlink_status(fs::path(folder) / name, error))) continue;
      *reason = name + ": listed but not in the package";
      return false;
    }
  }
  return true;
}

std::string ProgramVersion(const std::string& path) {
  // Built up so this file's own search text is never taken for a mark.
  const std::string mark = std::string("tavix-program-") + "version:";
  constexpr std::size_t kMaxVersion = 32;
  std::ifstream file(path, std::ios::binary);
  std::string window;  // the end of the last chunk, so a mark across two chunks is found
  std::string chunk(kChunk, '\0');
  while (file) {
    file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    window.append(chunk.data(), static_cast<std::size_t>(file.gcount()));
    for (std::size_t at = window.find(mark); at != std::string::npos; at = window.find(mark, at + 1)) {
      const std::size_t start = at + mark.size();
      std::size_t end = start;
      while (end < window.size() && end - start <= kMaxVersion &&
             ((window[end] >= '0' && window[end] <= '9') || window[end] == '.'))
        ++end;
      // The mark and up to 33 characters after it fit into what is kept below, so the next round
      // finds the same mark again with more text behind it. Once the file has ended, the text is
      // taken as it stands.
      if (end == window.size() && file) break;  // cut by the chunk: read on
      if (end > start && end - start <= kMaxVersion) return window.substr(start, end - start);
    }
    // The mark has 22 characters, so 22 + 32 + 1 = 55 are kept: a whole mark, the longest version
    // and the one character that shows where it ends.
    const std::size_t keep = mark.size() + kMaxVersion + 1;
    if (window.size() > keep) window.erase(0, window.size() - keep);
  }
  return {};
}
