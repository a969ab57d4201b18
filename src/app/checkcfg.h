// checkcfg: what a SysOp would otherwise learn from a failed upload, found
// beforehand without changing anything on the board.
#pragma once

// One line per problem, then a summary; status 0 only when nothing is
// wrong, exit_configerror otherwise.
[[noreturn]] void mode_checkcfg();
