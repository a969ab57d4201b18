// What the reader finds wrong in the configuration, and the check of its
// layout: every line in a known section, every key known, no line past
// the reader's width.
//
// Errors stop the run: a fault that leaves the upload check with another
// meaning than the SysOp wrote, so that a file could pass that the SysOp's
// configuration would hold, or go where the SysOp did not mean (an unknown
// or repeated section loses every line in it at once: the unpack line of
// each archiver, the upload or move directories; a value the reader does
// not take turns a setting off or into 0; a cut line loses its end, the
// scanner's %f with it). Warnings let it go on: a key the reader does not
// know changes nothing it does, and every setting it would have set keeps
// its value for a missing key.
#pragma once
#include "config/cfgfile.h"

#include <map>
#include <set>
#include <string>
#include <vector>

// A configuration error: its lines on standard output (and standard error
// when that is no terminal), then the run ends with exit_configerror. In a
// checking run (checkcfg) it is counted and the reading goes on.
void cfg_error(const std::vector<std::string> &lines);
// A warning line, printed once per run for each text.
void cfg_warning(const std::string &line);
// checkcfg: errors are counted instead of ending the run.
void cfg_collect(bool on);
int cfg_errorcount();
int cfg_warningcount();

// "PATH:N: " for line n of the file, or "PATH: " without a line.
std::string cfg_where(const cfgfile &cfg, size_t n);

// The keys the reader looked up, per section, and the list sections it
// reads: every name it knows.
struct cfgknown {
  std::map<std::string, std::set<std::string>> keys; // "[main]" -> {"tmpdir=", ...}
  std::set<std::string> lists;                        // "[af_ident]", ...
};

// The known name nearest to name (fewest single-byte edits); empty when
// there is none.
std::string cfg_nearest(const std::string &name, const std::vector<std::string> &known);
// " (line N: KEYPART= is not read)" when a line of section carries a key
// that differs from key by a slip (a blank, a letter or two); else empty.
std::string cfg_lookalike(const cfgfile &cfg, const std::string &key, const std::string &section);
// Every line against the names known: unknown and repeated sections, lines
// before the first section, unknown keys, key lines with blanks, keys of
// another section, lines past 255 bytes.
void cfg_checklayout(const cfgfile &cfg, const cfgknown &known);
