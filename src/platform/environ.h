// The environment.
#pragma once
#include <string>

namespace platform {

// The value of the first variable whose name equals name, letters A-Z
// compared without regard to case; empty when there is none.
std::string getenv_nocase(const std::string &name);

} // namespace platform
