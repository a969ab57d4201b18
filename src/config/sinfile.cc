#include "config/sinfile.h"
#include "config/settings.h"
#include "frame/nodepath.h"

std::string username;
std::atomic<bool> sinmode{false};

std::string sinpath() { return nodefile("sin"); }
void initsin() { newinit(); }
void readsin() {}
