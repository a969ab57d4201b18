#include "app/modes.h"
#include "base/stop.h"
#include "bbbs/nodestatus.h"
#include "config/settings.h"

// The bot user "Kelvra dude" into the board's node table and out again.
void mode_login() {
  nodelogin(settings.node);
  quit(0);
}

void mode_logout() {
  nodelogout(settings.node);
  quit(0);
}
