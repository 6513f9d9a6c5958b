// Loading a shared library by path and finding its functions, and the path of the library that
// holds a given function (a module's own file, as GetModuleFileName gives it on Windows).
#pragma once

#include <string>

namespace platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;
  ~SharedLibrary();  // unloads
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // Loads `path` with every symbol resolved now; false, with error(), when it cannot.
  bool Load(const std::string& path);
  // The address of the exported `name`, or null.
  void* Symbol(const char* name) const;
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

// The full path of the executable or shared library that contains `address`; empty when none.
std::string ModulePathOf(const void* address);

}  // namespace platform
