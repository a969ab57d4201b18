// The console's start-up screen and its menu.
#pragma once

void showstartscreen(long long node);
void showmenu();
