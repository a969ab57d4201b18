#include "platform/library.h"

#include <dlfcn.h>

namespace platform {

void *library_symbol(const std::string &library, const char *symbol) {
  // Loaded by its name once and never unloaded: a second load finds it.
  void *lib = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  return lib ? ::dlsym(lib, symbol) : nullptr;
}

} // namespace platform
