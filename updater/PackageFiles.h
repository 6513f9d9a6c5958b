// What a package holds, checked by its bytes rather than by its label: the list of its files
// that scripts/package.sh writes, and the version each program was built as.
#pragma once

#include <string>

// At the top of a package: one line a file, "<SHA-256, 64 lower-case hex> <size> <path>", the
// path relative to the top, for every file of the package but the list itself.
inline constexpr char kFileList[] = "tavix-files.txt";

// Whether the unpacked `folder` holds exactly the files its list names, each of its size and
// SHA-256. The first difference in `*reason` when not.
bool MatchesFileList(const std::string& folder, std::string* reason);

// The version the program file `path` was built as (its "tavix-program-version:" mark), read
// without running it; empty when it carries none.
std::string ProgramVersion(const std::string& path);
