// The answer daemon: the bot on its own node answers the node messages
// sent to it and re-checks the queued uploads once a day.
#pragma once

// The mode's entry; ends the process.
[[noreturn]] void mode_ansdaemon();
