// Zip archives for tests, written with libzip entry by entry, so a test can make exactly the
// archive it needs: links, devices, odd modes and names that try to leave their folder included.
#pragma once

#include <string>
#include <vector>

namespace zipfixture {

struct Entry {
  enum class Type { kFile, kFolder, kLink, kFifo };
  std::string name;
  std::string data;  // a file's bytes; a link's target
  unsigned mode = 0644;  // permission, setuid, setgid and sticky bits
  Type type = Type::kFile;
  bool unixAttributes = true;  // false: as an archiver without Unix modes writes it
  bool stored = false;         // kept uncompressed, so a test can find and spoil its bytes
  bool utf8Name = true;        // false: the name's bytes are stored without the UTF-8 flag
};

inline Entry File(std::string name, std::string data, unsigned mode = 0644) {
  return {std::move(name), std::move(data), mode, Entry::Type::kFile, true, false};
}
inline Entry Folder(std::string name) { return {std::move(name), {}, 0755, Entry::Type::kFolder, true, false}; }

// Writes the entries in order (deflated); false when libzip refused one.
bool WriteZip(const std::string& path, const std::vector<Entry>& entries);

// The list of the entries' files that a package holds ("tavix-files.txt": SHA-256, size and
// name a line), and WriteZip of the entries with it, as scripts/package.sh writes a package.
std::string FileList(const std::vector<Entry>& entries);
bool WritePackage(const std::string& path, const std::vector<Entry>& entries);

// A small program folder as the build installs it: the programs "StudioConsole" and
// "TutorStation" are scripts, marked as built as `version`, that append "<label> started" to
// "started.txt" in their folder when run, beside a resource folder, a whole course template
// (the course level), the add-in and a library. `label` also goes into "version.txt"; `version`
// into "tavix-version.txt", the package's label.
inline constexpr char kSmallProgramVersion[] = "2.0.0.0";
std::vector<Entry> SmallProgramFolder(const std::string& label,
                                      const std::string& version = kSmallProgramVersion);

}  // namespace zipfixture
