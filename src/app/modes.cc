#include "app/modes.h"
#include "app/targetnode.h"
#include "app/checkcfg.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "bot/daemon.h"
#include "config/settings.h"
#include "nmmgr/nmmgr.h"
#include "upload/convert.h"
#include "upload/pipeline.h"

namespace {
// The message is every word after the node, the mode words among them.
void takenomode(const std::vector<std::string> &args, size_t &i, const std::string &) {
  runstaterec &r = runstate;
  r.to_node = i + 1 < args.size() ? cut(args[i + 1], 80) : std::string();
  std::string m;
  for (size_t k = i + 2; k < args.size() && m.size() < 80; ++k) m += args[k] + " ";
  r.msg = cut(m, 80);
  if (r.to_node.empty() || r.msg.empty()) stop("Usage: " + r.progname + " <node> <filename> no <to_node> <msg>", 42);
}

void takenmmgr(const std::vector<std::string> &args, size_t &i, const std::string &) {
  ++i;
  int32_t n = 0;
  if (i >= args.size() || !strtoint(args[i], n) || n == 0)
    stop("Usage: " + runstate.progname + " 0 - nmmgr <node>", 42);
  // The low 8 bits of a larger number would open another node's console.
  // The board's own count is checked once the configuration is read.
  refusetargetnode("nmmgr", args[i], 0, 0);
  runstate.nmmgr_node = static_cast<uint8_t>(n);
}

// The message is every word after the mode word.
void takeask(const std::vector<std::string> &args, size_t &i, const std::string &) {
  std::string m;
  for (size_t k = i + 1; k < args.size() && m.size() < 80; ++k) m += (m.empty() ? "" : " ") + args[k];
  runstate.msg = cut(m, 80); // a node message's width
  if (m.empty()) stop("Usage: " + runstate.progname + " <node> - ask <msg>", 42);
  i = args.size() - 1; // the rest of the line is the message, mode words too
}

void takeconv(const std::vector<std::string> &, size_t &, const std::string &rest) { runstate.packer_ext = cut(rest); }

// A console of a node the board does not have would take no node's messages.
[[noreturn]] void mode_nmmgrofboard() {
  refusetargetnode("nmmgr", inttostr(runstate.nmmgr_node), settings.nodes, settings.node);
  mode_nmmgr();
}

// What most modes tell: no upload run, the rest as the upload check's.
constexpr modetraits notupload{.uploadrun = false};
} // namespace

const moderow moderows[] = {
    {{"checkcfg", false, "checkcfg", "Check the configuration and the board without changing them.", nullptr},
     mode_checkcfg,
     {.uploadrun = false, .readssin = false, .writescomment = false, .collects = true}},
    {{"nmmgr", false, "nmmgr <node>", "Nodemessage manager", takenmmgr}, mode_nmmgrofboard, notupload},
    {{"login", false, "login", "Add Kelvra dude to BBBS.", nullptr}, mode_login, notupload},
    {{"logout", false, "logout", "Remove Kelvra dude from BBBS.", nullptr}, mode_logout, notupload},
    {{"no", false, "no <to_node> <msg>", "Send nodemessage to user via Kelvra dude.", takenomode}, mode_no, notupload},
    {{"ask", false, "ask <msg>", "Send msg (the rest of the line) to Kelvra dude as the\ncaller on <node> would, and show its answers.", takeask},
     mode_ask,
     notupload},
    {{"ansdaemon", false, "ansdaemon", "Answer daemon for Kelvra dude.", nullptr},
     mode_ansdaemon,
     {.uploadrun = false, .daemon = true}},
    {{"buildcfg", false, "buildcfg", "Build configuration file for BBBS script and create\nnecessary directories.",
      nullptr},
     mode_buildcfg,
     {.uploadrun = false, .readssin = false, .makesworkdir = true}},
    {{"dupeindex", false, "dupeindex", "Update the index of files the dupecheck looks up.", nullptr},
     mode_dupeindex,
     notupload},
    {{"rescan", false, "rescan", "Scan the board's files of the last rescandays= days again\nwith the scanner's signatures of now.", nullptr},
     mode_rescan,
     {.uploadrun = false, .readssin = false}},
    {{"conv=", true, "conv=<packer_ext>", "Converts archive to another format.", takeconv}, mode_convert, {}},
    {{nullptr, false, nullptr, nullptr, nullptr}, mode_pipeline, {}},
};

const std::span<const moderow> modes = moderows;
