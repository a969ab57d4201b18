// The environment.
#pragma once
#include <string>

namespace platform {

// The value of the first variable whose name equals name, letters A-Z
// compared without regard to case; empty when there is none.
std::string getenv_nocase(const std::string &name);
// The variable of exactly this name; false when it is not set.
bool getenv_exact(const std::string &name, std::string &value);
// This process's number.
long long own_pid();
// The program file this process runs (the kernel's /proc/self/exe), so a
// child can run the same program; empty when it cannot be told.
std::string self_executable();

} // namespace platform
