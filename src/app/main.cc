#include "app/startup.h"

int main(int argc, char **argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  kelvra_main(args);
}
