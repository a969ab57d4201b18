// The console's start-up screen and the lines of its menu.
#pragma once
#include <string>

void showstartscreen(long long node);
// One line of the menu: the key in its brackets, then what it does.
void showmenuline(const std::string &key, const std::string &text);
