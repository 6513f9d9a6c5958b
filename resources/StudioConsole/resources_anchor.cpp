// The console's resources live in the Qt resource objects linked with this library.
