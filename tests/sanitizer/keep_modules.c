// Preloaded in the address-sanitizer build's tests: dlclose keeps a library mapped, so that the
// leak check at exit can still name the frames of libraries loaded at run time (VLC's plugins,
// the GL driver) and cmake/lsan.supp can match them.
int dlclose(void* handle) {
  (void)handle;
  return 0;
}
