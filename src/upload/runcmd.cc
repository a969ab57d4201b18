#include "upload/runcmd.h"
#include "config/settings.h"
#include "platform/process.h"

int runcmd(const std::string &line) {
  if (settings.comspec.empty()) return 127;
  return platform::run_program({settings.comspec, "-c", line});
}
