// Shared libraries loaded when first needed, not at every start.
#pragma once
#include <string>

namespace platform {

// The address of symbol in the shared library of that name (loaded once,
// found as the dynamic linker finds libraries), or null when the library
// or the symbol is not there.
void *library_symbol(const std::string &library, const char *symbol);
// Sets f to the symbol as a function of f's type; false when it is not there.
template <class F> bool library_take(F &f, const std::string &library, const char *symbol) {
  f = reinterpret_cast<F>(library_symbol(library, symbol));
  return f != nullptr;
}

} // namespace platform
