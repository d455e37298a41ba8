// A shared library opened when a feature first needs it, for the libraries
// only a rarely used feature calls (the updater's archive reader, D-Bus): a
// process that never needs one never maps it nor runs its start-up code.
// Callers keep the functions they bind in a function-local static, so each
// library is opened once, thread-safely; it is never closed, and the bound
// functions stay valid to the process's end.
#pragma once

#include <dlfcn.h>

#include <expected>
#include <string>

namespace zq::utils {

class SharedLibrary {
 public:
  // `soname` as the dynamic loader looks it up ("libarchive.so.13").
  static std::expected<SharedLibrary, std::string> open(const char* soname) {
    void* handle = ::dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return std::unexpected(std::string("cannot load ") + soname + ": " + ::dlerror());
    return SharedLibrary(handle, soname);
  }

  // Points `slot` at the library's function `name`; false, with the name
  // kept for missing(), when the library lacks it.
  template <class F>
  bool bind(F*& slot, const char* name) {
    slot = reinterpret_cast<F*>(::dlsym(handle_, name));
    if (!slot) missing_ = std::string(soname_) + " lacks " + name;
    return slot != nullptr;
  }
  const std::string& missing() const { return missing_; }

 private:
  SharedLibrary(void* handle, const char* soname) : handle_(handle), soname_(soname) {}
  void* handle_;
  const char* soname_;
  std::string missing_;
};

}  // namespace zq::utils
