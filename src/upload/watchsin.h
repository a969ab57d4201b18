// The watch on sin: while the pipeline works, the board's script may
// rewrite sin to switch the caller's node messages on or off. Its one
// reader is the message to the caller, so no thread polls it: the
// message looks at sin's time stamp itself before it is sent.
#pragma once

// From now on changes of sin are followed: its time stamp as it stands
// now is the one sinmode already says.
void watchsin();
// When sin's time stamp differs from the last one followed and the file
// is not empty, its second line is followed into sinmode: "1" switches it
// on, "0" off, anything else leaves it. A file missing for a moment (a
// script that removes it before it writes it anew) leaves sinmode alone
// until it is there again. Nothing before watchsin.
void followsin();
