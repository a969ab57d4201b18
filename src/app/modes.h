// The modes the dispatcher hands control to that live at the top of the
// program; the upload modes are declared with their code. Each ends the
// process.
#pragma once

[[noreturn]] void mode_login();
[[noreturn]] void mode_logout();
[[noreturn]] void mode_no();
[[noreturn]] void mode_buildcfg();
[[noreturn]] void mode_dupeindex();
