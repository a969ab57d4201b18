// The bot's chat replies from the configured lists: trigger words
// [dudetalk-words], the phrases that answer them [dudetalk-phrases] and
// remarks for everything else [dudetalk-random].
#pragma once
#include <string>

// The reply to a message text; empty when there is nothing to say.
std::string dudereply(const std::string &text);

// Entries are fields separated by backslashes, texts words separated by
// single blanks. A field starts right after its separator with whatever
// character stands there (a second separator included) and runs to the
// next separator; one that starts at the end is empty.
int fieldcount(const std::string &entry);
std::string nthfield(int n, const std::string &entry);
int blankcount(const std::string &text);
std::string blankword(int n, const std::string &text);
