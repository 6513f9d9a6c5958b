// The open-with entry for HTML pages: a desktop file of the user's that names this program
// and the text/html type, so file managers offer it; it never becomes the default browser.
#pragma once

#include <string>

// $XDG_DATA_HOME/applications/tavix-lessonbrowse.desktop
std::string DesktopEntryPath();

// The file's text for the program at `programPath`.
std::string DesktopEntryText(const std::string& programPath);

// `path` as one quoted argument of an Exec line (quotes, '`', '$', '\' escaped, '%' doubled,
// then the backslashes of the file's own escaping); empty for a path with a control byte,
// which no Exec line can hold.
std::string QuoteExecArgument(const std::string& path);

enum class DesktopEntryResult { kUnchanged, kWritten, kFailed };

// Writes the entry at `entryPath` (atomically) when it is missing or differs.
DesktopEntryResult EnsureDesktopEntry(const std::string& programPath, const std::string& entryPath);
