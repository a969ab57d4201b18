#include "bbbs/nodestatus.h"
#include "config/settings.h"
#include "frame/crash.h"
#include "frame/modes.h"

// The bot user "Kelvra dude" into the board's node table and out again.
void mode_login() {
  nodelogin(settings.node);
  quit(0);
}

void mode_logout() {
  nodelogout(settings.node);
  quit(0);
}
