// The modes the dispatcher hands control to; each ends the process.
#pragma once

[[noreturn]] void mode_nmmgr();
[[noreturn]] void mode_login();
[[noreturn]] void mode_logout();
[[noreturn]] void mode_no();
[[noreturn]] void mode_ansdaemon();
[[noreturn]] void mode_buildcfg();
[[noreturn]] void mode_convert();
[[noreturn]] void mode_pipeline();
