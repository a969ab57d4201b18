// The answer daemon: the bot on its own node answers the node messages
// sent to it and re-checks the queued uploads once a day.
#pragma once

// The mode's entry; ends the process with status 0. The q key at its
// console, SIGTERM, SIGINT and SIGQUIT end it once the batch in hand is
// answered, with the file search and the hold check stopped between two
// files. While another process receives the node's messages it says which
// and ends with status 1.
[[noreturn]] void mode_ansdaemon();
