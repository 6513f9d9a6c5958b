/*
 * Builds the text of a desktop file that offers this program for HTML pages, and writes it only
 * when the file on disk differs. The program path passes through two layers of escaping on its way
 * into the Exec line, and a path that cannot be expressed there stops the write before the disk is
 * touched.
 */
#include "DesktopEntry.h"

#include <glog/logging.h>

#include "BrowserTexts.h"
#include "platform/files.h"
#include "platform/folders.h"

std::string DesktopEntryPath() {
  return platform::DataHomeFolder() + "/applications/tavix-lessonbrowse.desktop";
}

// Escapes in two passes whose order matters: first for the quoted Exec argument, then for the file
// format. A dollar sign becomes \$ and then \\$; a single backslash ends up as four.
std::string QuoteExecArgument(const std::string& path) {
  std::string quoted = "\"";
  for (char c : path) {
    // Without the cast, the bytes of non-ASCII characters would be negative where char is signed
    // and would be refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return {};
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The value is a desktop-file string too, whose own escape character is the backslash.
  std::string escaped;
  for (char c : quoted) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

std::string DesktopEntryText(const std::string& programPath) {
  // %f stays outside the quotes, since field codes are not to be used inside a quoted argument.
  // NoDisplay keeps the entry out of the application menus while file managers can still offer it.
  return std::string("[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=") + browsertext::kProductName + "\n"
         "Comment=" + browsertext::kOpenWithComment + "\n"
         "Exec=" + QuoteExecArgument(programPath) + " %f\n"
         "MimeType=text/html;\n"
         "NoDisplay=true\n";
}

DesktopEntryResult EnsureDesktopEntry(const std::string& programPath, const std::string& entryPath) {
  // Even an empty path comes back as a pair of quotes, so an empty result can only mean a refused
  // character.
  if (QuoteExecArgument(programPath).empty()) {
    LOG(ERROR) << "No open-with entry: the program path holds a control character";
    return DesktopEntryResult::kFailed;
  }
  const std::string text = DesktopEntryText(programPath);
  if (platform::ReadFile(entryPath) == text) return DesktopEntryResult::kUnchanged;
  const std::string folder = entryPath.substr(0, entryPath.rfind('/'));
  if (!platform::MakeFolders(folder, 0755) || !platform::WriteFileAtomic(entryPath, text, 0644)) {
    LOG(ERROR) << "Cannot write the open-with entry " << entryPath;
    return DesktopEntryResult::kFailed;
  }
  LOG(INFO) << "Open-with entry written: " << entryPath;
  return DesktopEntryResult::kWritten;
}
