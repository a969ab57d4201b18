#pragma once
#include <string>
#include <vector>

// The whole program: start-up in its order, then exactly one mode.
[[noreturn]] void kelvra_main(const std::vector<std::string> &args);
