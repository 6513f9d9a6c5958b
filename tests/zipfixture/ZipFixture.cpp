/*
 * Writes zip archives with libzip from lists of entries, to serve as test input. WritePackage
 * takes such a list, for instance SmallProgramFolder's, adds the file that FileList makes from it,
 * and passes the whole to WriteZip. Nothing is kept between calls, and a failure to write comes
 * back as false.
 */
#include "ZipFixture.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <list>

namespace zipfixture {
namespace {

unsigned TypeBits(Entry::Type type) {
  switch (type) {
    case Entry::Type::kFolder:
      return S_IFDIR;
    case Entry::Type::kLink:
      return S_IFLNK;
    case Entry::Type::kFifo:
      return S_IFIFO;
    case Entry::Type::kFile:
      break;
  }
  return S_IFREG;
}

}  // namespace

bool WriteZip(const std::string& path, const std::vector<Entry>& entries) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) return false;
  // A list keeps its strings in place as it grows; in a vector they would move, and the short
  // ones, held inside the string object, would leave their sources pointing at freed memory.
  std::list<std::string> keep;  // libzip reads the bytes at zip_close
  for (const Entry& entry : entries) {
    zip_int64_t index;
    if (entry.type == Entry::Type::kFolder) {
      index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // A link or FIFO is added like a file; only the attributes set below tell its kind.
      const std::string& data = keep.emplace_back(entry.data);
      zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
      index = source ? zip_file_add(archive, entry.name.c_str(), source,
                                    entry.utf8Name ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_CP437)
                     : -1;
      // libzip takes over the source only when the add succeeds.
      if (index < 0 && source) zip_source_free(source);
    }
    if (index < 0) {
      std::fprintf(stderr, "cannot add %s: %s\n", entry.name.c_str(), zip_strerror(archive));
      zip_discard(archive);
      return false;
    }
    if (entry.stored && zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                                 ZIP_CM_STORE, 0) != 0) {
      zip_discard(archive);
      return false;
    }
    const zip_uint8_t opsys = entry.unixAttributes ? ZIP_OPSYS_UNIX : ZIP_OPSYS_DOS;
    // Unix type and mode go in the upper 16 bits: a regular file with mode 0755 gives 0x81ED0000.
    // The DOS form carries no mode, just a mark for folders.
    const zip_uint32_t attributes =
        entry.unixAttributes ? (TypeBits(entry.type) | entry.mode) << 16
                             : (entry.type == Entry::Type::kFolder ? 0x10u : 0u);
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, opsys,
                                         attributes) != 0) {
      zip_discard(archive);
      return false;
    }
  }
  return zip_close(archive) == 0;
}

// Gives one line per regular file, in the order of the entries: SHA-256 in hex, size and name.
// Folders, links and FIFOs are left out.
std::string FileList(const std::vector<Entry>& entries) {
  std::string list;
  for (const Entry& entry : entries) {
    if (entry.type != Entry::Type::kFile) continue;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(entry.data.data(), entry.data.size(), digest, &size, EVP_sha256(), nullptr);
    char hex[3];
    for (unsigned int i = 0; i < size; ++i) {
      std::snprintf(hex, sizeof hex, "%02x", digest[i]);
      list += hex;
    }
    list += " " + std::to_string(entry.data.size()) + " " + entry.name + "\n";
  }
  return list;
}

bool WritePackage(const std::string& path, const std::vector<Entry>& entries) {
  std::vector<Entry> all = entries;
  // The list is made from entries, not from all, so it has no line for itself.
  all.push_back(File("tavix-files.txt", FileList(entries)));
  return WriteZip(path, all);
}

std::vector<Entry> SmallProgramFolder(const std::string& label, const std::string& version) {
  // The script appends its label to started.txt in its own folder, so a run with the label "new"
  // leaves the line "new started" there.
  const std::string script = "#!/bin/sh\n# tavix-program-version:" + version + "\necho \"" + label +
                             " started\" >> \"$(dirname \"$0\")/started.txt\"\n";
  return {
      File("StudioConsole", script, 0755),
      File("TutorStation", script, 0755),
      File("version.txt", label + "\n"),
      File("tavix-version.txt", version + "\n"),
      Folder("images/"),
      File("images/splash.png", std::string(3000, 'p')),
      File("Template/Basic/js/jwplayer.js", "var player;"),
      File("Template/Basic/js/jquery.min.js", "var $;"),
      File("Template/Basic/js/init.min.js", "player.setup();"),
      File("Template/Basic/css/player.css", "body {}"),
      File("Template/Basic/model/images/wait.png", std::string(300, 'w')),
      File("SlideHook.so", std::string(5000, '\x7f'), 0755),
      File("lib/libtavix_media.so", std::string(20000, '\x7f'), 0755),
  };
}

}  // namespace zipfixture
