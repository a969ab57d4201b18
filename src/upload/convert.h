// conv=<ext>: repacks the upload into another archive format beside it.
#pragma once

// The mode's entry; ends the process.
[[noreturn]] void mode_convert();
