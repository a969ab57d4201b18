// The console's w command: the board's node table, in colour.
#pragma once

void listusers();
