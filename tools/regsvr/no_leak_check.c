/* Linked into a program of the address-sanitizer build that must not run the leak check at its
 * exit: LeakSanitizer's own tracer crashes now and then there while the office's bridge threads
 * are ending, and the program's exit code is what its caller goes by. */
const char* __asan_default_options(void) { return "detect_leaks=0"; }
