// Shared libraries loaded when first needed, not at every start.
#pragma once
#include <string>

namespace platform {

// The address of symbol in the shared library of that name (loaded once,
// found as the dynamic linker finds libraries), or null when the library
// or the symbol is not there.
void *library_symbol(const std::string &library, const char *symbol);

} // namespace platform
