// The upload check: one file, or every file of a list.
#pragma once

// The mode's entry: checks the upload (or the list) and ends the process.
[[noreturn]] void mode_pipeline();
