// The folders every program shares. Per-user folders are created on first use with mode 0700,
// and refused when another user owns them or they are symbolic links.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The folder that holds the running program, without a trailing "/".
// TAVIX_PROGRAM_DIR overrides it (tests run from their own folder).
std::string ProgramFolder();

// The user's home folder, without a trailing "/".
std::string HomeFolder();

// $XDG_DATA_HOME, else ~/.local/share, without a trailing "/"; not created here. The desktop
// looks for the user's own application entries in its "applications" folder.
std::string DataHomeFolder();

// The following end with "/" and exist once returned; empty when they cannot be made safe.
std::string UserFolder();        // $XDG_CONFIG_HOME/Tavix/: configuration, course list, settings
std::string UserDataFolder();    // $XDG_DATA_HOME/Tavix/: logs, crash reports, saved logins
std::string RuntimeFolder();     // $XDG_RUNTIME_DIR/tavix/ or /tmp/tavix-<uid>/: locks
std::string TempFolder();        // RuntimeFolder() + "tmp/": shared by the user's programs

// Where UserFolder() and UserDataFolder() are, whether or not they could be made safe (to name
// a refused folder to the user).
std::string UserFolderPath();
std::string UserDataFolderPath();

// $TMPDIR, or "/tmp" when it is unset, without a trailing "/": where a program's private
// temporary folders go (below the shared TempFolder() others of this user could predict names).
std::string SystemTempFolder();

// A new folder `parent`/`prefix`XXXXXX with a name nobody could predict (mkdtemp), mode 0700,
// without a trailing "/". Empty, errno set, when it cannot be made (a parent we may not write).
std::string MakeUniqueFolder(const std::string& parent, const std::string& prefix);

// The folders right in `parent` whose names begin with `prefix` and that this user owns (links
// and files left out), as paths, sorted.
std::vector<std::string> OwnFoldersStartingWith(const std::string& parent, const std::string& prefix);

// Creates `path` and any missing parents; the last component gets mode 0700. True when it
// exists afterwards as a real folder owned by this user with no access for others.
bool EnsurePrivateFolder(const std::string& path);

// Creates `path` and any missing parents with the given mode. True when it is a folder after.
bool MakeFolders(const std::string& path, unsigned mode = 0755);

// Creates the one folder `path` (its parent must exist). False, errno set (EEXIST when anything,
// a link too, is at the path), when it was not made here.
bool MakeNewFolder(const std::string& path, unsigned mode = 0755);

}  // namespace platform
