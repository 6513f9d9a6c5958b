// Read from the file by scripts/package.sh and by PatchFetch (ProgramVersion): the package
// carries the version of the programs it holds, not the one its build folder was configured as.
[[gnu::used]] extern const char kTavixProgramVersion[] = "tavix-program-version:" TAVIX_VERSION_TEXT;
