#include "base/dirops.h"
#include "base/runstate.h"
#include "base/stop.h"
#include "base/strutil.h"
#include "base/textfile.h"
#include "config/cfgcheck.h"
#include "config/cfgfile.h"
#include "config/nodepath.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "config/template.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/environ.h"
#include "platform/failure.h"
#include "platform/files.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <variant>

namespace {
constexpr int maxentries = 250;

// Every list section the reader takes, also those it reads only in some
// runs (the comment without addcomment, the archivers' lines without
// [af_ident]), so that none of them reads as unknown.
const char *const listsections[] = {
    "[af_ident]", "[af_ext]", "[unpack-all]", "[pack-all]", "[add-file]", "[add-comment]", "[arch-test]",
    "[move]", "[movedir]", "[updir]", "[comment]", "[dudetalk-words]", "[dudetalk-phrases]",
    "[dudetalk-random]", "[user-found-message]",
};

// The file being read. Every key it is asked for becomes a known key, so
// the layout check knows exactly the keys this program reads.
struct reader {
  cfgfile cfg;
  mutable cfgknown known;

  reader(cfgfile c) : cfg(std::move(c)) {
    for (const char *l : listsections) known.lists.insert(l);
  }

  std::string value(const char *key, const char *section = "[main]") const {
    known.keys[section].insert(key);
    return cfg_getvalue(cfg, key, section);
  }
  std::string where(const char *key, const char *section) const {
    return cfg_where(cfg, cfg_valueline(cfg, key, section));
  }
  // The line after a stop's own message: what was found, and where.
  std::string notfound(const char *key, const char *section) const {
    return cfg_where(cfg, 0) + section + " has no " + key + " line" + cfg_lookalike(cfg, key, section) + ".";
  }
  std::string item(const std::string &section, int n) const { return cfg_getitem(cfg, section, n); }
  int countentries(const std::string &section) const;
  std::vector<std::string> loadlist(const std::string &section, int n) const;
};

// The tables hold 250 entries; a longer list is used up to there.
int reader::countentries(const std::string &section) const {
  int n = cfg_countitems(cfg, section);
  if (n > maxentries) {
    cfg_warning("sconf: " + section + ": more than 250 entries, the rest is ignored.");
    n = maxentries;
  }
  return n;
}

std::vector<std::string> reader::loadlist(const std::string &section, int n) const {
  std::vector<std::string> list;
  for (int i = 1; i <= n; ++i) list.push_back(item(section, i));
  return list;
}

void decodesig(archdef &a) {
  const std::string &s = a.ident;
  auto at = [&](size_t i) { return i < s.size() ? s[i] : '\0'; };
  a.sigofs = hexbyte(at(0), at(1));
  a.siglen = s.size() > 3 ? static_cast<int>((s.size() - 3) / 2) : 0;
  a.sigbytes.clear();
  for (int k = 0; k < a.siglen; ++k) {
    size_t p = 3 + 2 * static_cast<size_t>(k);
    a.sigbytes += static_cast<char>(hexbyte(s[p], s[p + 1]));
  }
}

// The parallel lists must hold a line for every archiver: a missing one
// reads as an empty command, which "runs" and succeeds. Without its
// unpack line an archiver's uploads would be scanned as an empty
// directory, so that stops the run; the other lines only warn.
void checkparallel(const reader &r) {
  const char *const sections[] = {"[unpack-all]", "[af_ext]", "[arch-test]", "[pack-all]", "[add-file]", "[add-comment]"};
  for (const char *section : sections) {
    int have = cfg_countitems(r.cfg, section);
    if (have >= settings.narch) continue;
    std::string line = cfg_where(r.cfg, 0) + section + " has " + inttostr(have) + " line(s) for " +
                       inttostr(settings.narch) + " archivers in [af_ident]; archiver " + inttostr(have + 1) +
                       " on reads an empty one (write - for none)";
    if (std::string(section) == "[unpack-all]") cfg_error({line + ". quitting."});
    else cfg_warning(line + ".");
  }
  int dirs = cfg_countitems(r.cfg, "[movedir]");
  if (dirs < settings.nmove)
    cfg_warning(cfg_where(r.cfg, 0) + "[movedir] has " + inttostr(dirs) + " line(s) for " + inttostr(settings.nmove) +
                " rules in [move]; rule " + inttostr(dirs + 1) + " on has no directory.");
}

void readarchdefs(const reader &r) {
  settings.archdefs.assign(static_cast<size_t>(settings.narch), archdef{});
  for (int i = 1; i <= settings.narch; ++i) {
    archdef &a = settings.archdefs[static_cast<size_t>(i - 1)];
    a.ext = r.item("[af_ext]", i);
    a.ident = r.item("[af_ident]", i);
    a.unpack = r.item("[unpack-all]", i);
    a.pack = r.item("[pack-all]", i);
    a.addfile = r.item("[add-file]", i);
    a.addcomment = r.item("[add-comment]", i);
    a.test = r.item("[arch-test]", i);
  }
}

void readmoverules(const reader &r) {
  settings.moverules.assign(static_cast<size_t>(settings.nmove), moverule{});
  for (int i = 1; i <= settings.nmove; ++i) {
    moverule &m = settings.moverules[static_cast<size_t>(i - 1)];
    m.ext = r.item("[move]", i);
    m.dir = r.item("[movedir]", i);
  }
}

// A definition without signature bytes would match every file; it is kept
// in its place (the numbering stays) but matches none.
void decodesignatures() {
  for (int i = 1; i <= settings.narch; ++i) {
    archdef &a = settings.archdefs[static_cast<size_t>(i - 1)];
    decodesig(a);
    if (a.siglen == 0)
      cfg_warning("sconf: [af_ident]: entry " + inttostr(i) +
                  " defines no signature; it matches no file.");
  }
}

// How a value is written, and what the reader takes of it.
enum class valuekind {
  text,         // as written
  optionaltext, // as written; "-" or nothing is the row's fallback (empty without one)
  command,      // as written; "-" is the environment variable COMSPEC, in any case
  yesno,        // only "yes" is yes; "no", "-" and nothing are no
  whole,        // a whole number, needed
  count,        // a whole number of 0 or more; nothing is the row's count
  dupes,        // no, content, name or both
  firstitem,    // the first entry of a list section
};

using settingfield = std::variant<std::string settingsrec::*, bool settingsrec::*, int32_t settingsrec::*,
                                  uint8_t settingsrec::*, dupemode settingsrec::*>;

// One key of the configuration.
struct settingrow {
  const char *section;
  const char *key; // with its "="; for a firstitem, the list section as in section
  valuekind kind;
  settingfield field;
  // The line before the where-line of a value the reader does not take;
  // for a text, the error when it is empty. Nothing: no such line.
  const char *message = nullptr;
  int32_t count = 0; // a count left out
  boarddirrole dir = boarddirrole::none;
  std::string (*fallback)(const settingsrec &) = nullptr;
};

std::string defaultdupedb(const settingsrec &s) { return joinpath(s.bbsdir, "kelvra-dupes.db"); }

using vk = valuekind;
using bd = boarddirrole;
using sr = settingsrec;

// Every key, in the order the reader takes them: with several faults in a
// file the first row's decides. vprg= comes first because it alone tells
// whether the file is a configuration at all.
const settingrow settingtable[] = {
    {"[main]", "vprg=", vk::text, &sr::vprg, "sconf: Hmm.. File doesn't look like sconf file. quitting."},
    {"[main]", "nodes=", vk::whole, &sr::nodes, "sconf: [main]: invalid nodenumber."},
    {"[main]", "visibilitylevel=", vk::whole, &sr::visibilitylevel, "sconf: [main]: integer value expected."},
    {"[main]", "comspec=", vk::command, &sr::comspec},
    {"[main]", "found-dir=", vk::text, &sr::found_dir, nullptr, 0, bd::uploads},
    {"[main]", "found-user=", vk::text, &sr::found_user},
    {"[main]", "vcmdline=", vk::text, &sr::vcmdline},
    {"[main]", "addfile=", vk::text, &sr::addfile},
    {"[updir]", "[updir]", vk::firstitem, &sr::s_updir, nullptr, 0, bd::uploads},
    {"[main]", "addcomment=", vk::yesno, &sr::addcomment},
    {"[main]", "verrorlevel=", vk::whole, &sr::verrorlevel, "verrorlevel: integer value expected. quitting."},
    {"[main]", "binpath=", vk::text, &sr::binpath},
    {"[main]", "bbsdir=", vk::text, &sr::bbsdir, nullptr, 0, bd::board},
    {"[main]", "tmpdir=", vk::text, &sr::tmpdir, nullptr, 0, bd::board},
    {"[main]", "scanhour=", vk::whole, &sr::scanhour, "scanhour: integer value expected. quitting."},
    {"[suser]", "name=", vk::text, &sr::name},
    {"[suser]", "mode=", vk::whole, &sr::mode, "mode: integer value expected. quitting."},
    {"[suser]", "speed=", vk::whole, &sr::speed, "speed: integer value expected. quitting."},
    {"[suser]", "node=", vk::whole, &sr::node, "node: integer value expected. quitting."},
    {"[suser]", "dossleep=", vk::whole, &sr::dossleep, "dossleep: integer value expected. quitting."},
    {"[main]", "found-conf=", vk::text, &sr::found_conf},
    {"[main]", "found-cmdline=", vk::text, &sr::found_cmdline},
    {"[main]", "addpicturedesc=", vk::yesno, &sr::addpicturedesc},
    {"[main]", "predescstring=", vk::optionaltext, &sr::predescstring},
    {"[moveunknownformat]", "unknowndir=", vk::text, &sr::unknowndir, nullptr, 0, bd::uploads},
    {"[moveunknownformat]", "moveunknownfile=", vk::yesno, &sr::moveunknownfile},
    {"[main]", "checkfile=", vk::yesno, &sr::checkfile},
    {"[main]", "addfaildesc=", vk::yesno, &sr::addfaildesc},
    {"[main]", "nestdepth=", vk::count, &sr::nestdepth, "nestdepth: whole number expected. quitting.", defaultnestdepth},
    {"[main]", "runlimit=", vk::count, &sr::runlimit, "runlimit: whole number expected. quitting.", defaultrunlimit},
    {"[main]", "unpacklimit=", vk::count, &sr::unpacklimit, "unpacklimit: whole number expected. quitting.",
     defaultunpacklimit},
    {"[main]", "laterretry=", vk::count, &sr::laterretry, "laterretry: whole number expected. quitting.",
     defaultlaterretry},
    {"[main]", "importdiz=", vk::yesno, &sr::importdiz},
    {"[main]", "verdictlog=", vk::optionaltext, &sr::verdictlog},
    {"[main]", "dupecheck=", vk::dupes, &sr::dupecheck, "dupecheck: no, content, name or both expected. quitting."},
    {"[main]", "dupedir=", vk::optionaltext, &sr::dupedir, nullptr, 0, bd::optionaluploads},
    {"[main]", "dupedb=", vk::optionaltext, &sr::dupedb, nullptr, 0, bd::none, defaultdupedb},
    {"[main]", "rescandays=", vk::count, &sr::rescandays, "rescandays: whole number expected. quitting.", 0},
};

const settingrow &rowof(const std::string &key) {
  for (const settingrow &row : settingtable)
    if (key == row.key) return row;
  platform::fail_code(202); // a key the table lacks: a slip in this file
}

// The one error of a value the reader does not take: the row's own line,
// then where the value stands (or that it is missing) and what is taken.
void badvalue(const reader &r, const settingrow &row, const std::string &v, const std::string &expected) {
  std::vector<std::string> lines;
  if (row.message) lines.push_back(row.message);
  if (v.empty()) lines.push_back(r.notfound(row.key, row.section));
  else lines.push_back(r.where(row.key, row.section) + row.key + v + ": " + expected);
  cfg_error(lines);
}

const std::pair<const char *, dupemode> dupewords[] = {
    {"", dupemode::no}, {"no", dupemode::no}, {"-", dupemode::no},
    {"content", dupemode::content}, {"name", dupemode::name}, {"both", dupemode::both}};

// A whole number kept in 8 bits reads modulo 256: the value kept is said,
// since 256 or -1 are most likely not what the SysOp meant.
void checkbyte(const reader &r, const settingrow &row, const std::string &v, int32_t n) {
  if (n >= 0 && n <= 255) return;
  std::string kept = inttostr(static_cast<uint8_t>(n));
  std::string line = r.where(row.key, row.section) + row.key + v + " reads as " + kept +
                     ": only 0 to 255 is kept (the value modulo 256)";
  if (std::string(row.key) == "verrorlevel=" && kept == "0")
    line += "; 0 is a clean scan, so every clean upload would be judged virus";
  cfg_warning(line + ".");
}

std::string textof(const reader &r, const settingrow &row, const settingsrec &s) {
  std::string v = r.value(row.key, row.section);
  if (row.kind == vk::command && v == "-") return cut(platform::getenv_nocase("COMSPEC"));
  if (row.kind == vk::optionaltext && (v.empty() || v == "-")) return row.fallback ? row.fallback(s) : std::string();
  if (v.empty() && row.message) badvalue(r, row, v, "");
  return v;
}

void readrow(const reader &r, const settingrow &row, settingsrec &s) {
  if (row.kind == vk::firstitem) {
    s.*std::get<std::string sr::*>(row.field) = r.item(row.section, 1);
    return;
  }
  if (auto *text = std::get_if<std::string sr::*>(&row.field)) {
    s.**text = textof(r, row, s);
    return;
  }
  std::string v = r.value(row.key, row.section);
  switch (row.kind) {
  case vk::yesno:
    if (!cfg_yes(v) && !v.empty() && v != "no" && v != "-")
      badvalue(r, row, v, "only yes or no is taken (a capital letter or a blank counts). quitting.");
    s.*std::get<bool sr::*>(row.field) = cfg_yes(v);
    return;
  case vk::dupes: {
    auto m = std::find_if(std::begin(dupewords), std::end(dupewords), [&](auto &e) { return v == e.first; });
    if (m == std::end(dupewords)) badvalue(r, row, v, "no, content, name or both is taken.");
    s.*std::get<dupemode sr::*>(row.field) = m == std::end(dupewords) ? dupemode::no : m->second;
    return;
  }
  default:
    break;
  }
  int32_t n = 0;
  bool taken = strtoint(v, n);
  if (row.kind == vk::count) {
    if (v.empty()) n = row.count;
    else if (!taken || n < 0) {
      badvalue(r, row, v, "a whole number of 0 or more is expected.");
      n = row.count;
    }
  } else if (!taken) {
    badvalue(r, row, v, "a whole number is expected.");
  }
  if (auto *byte = std::get_if<uint8_t sr::*>(&row.field)) {
    if (taken) checkbyte(r, row, v, n);
    s.**byte = static_cast<uint8_t>(n);
  } else {
    s.*std::get<int32_t sr::*>(row.field) = n;
  }
}

// The scanner line must say where the upload is: without "%f" the scanner
// looks at its own current directory and passes every upload. A line cut
// at 255 characters is named as such by the layout check.
void checkscanline(const reader &r) {
  if (settings.vcmdline.find("%f") != std::string::npos) return;
  size_t at = cfg_valueline(r.cfg, "vcmdline=", "[main]");
  const std::vector<size_t> &cut = r.cfg.longlines;
  if (std::find(cut.begin(), cut.end(), at) != cut.end()) return;
  std::string v = settings.vcmdline;
  if (v.empty()) cfg_error({r.notfound("vcmdline=", "[main]") + " The scanner needs one, with %f. quitting."});
  else cfg_error({r.where("vcmdline=", "[main]") + "vcmdline=" + v + ": no %f, so the scanner would not see the upload. quitting."});
}

void writecommentfile(const reader &r) {
  dbg("** dbg: comment to temp -> " + settings.commfile);
  // The set-up of a new board has no work directory yet to hold the file.
  if (runstate.traits.makesworkdir) mkdir(settings.tmpdir);
  std::vector<std::string> lines;
  for (int i = 1;; ++i) {
    std::string entry = r.item("[comment]", i);
    lines.push_back(expandtpl(entry, settings.found_dir, ""));
    if (entry.empty()) break;
  }
  // Every run writes it; most find it as it was.
  updatelines(settings.commfile, lines);
}

// The upload named with a directory: that directory, made absolute
// (archivers run in other directories), is where the upload lies; the
// configured upload directory stays as it is. A name without a slash lies
// in the current directory.
void splituploadname() {
  std::string &name = runstate.user_file_name;
  runstate.user_file_dir.clear();
  if (!haspath(name)) return;
  dbg("** dbg: filename has path. s_updir variable overwritten.");
  std::string dir = dirpart(name);
  runstate.user_file_dir = platform::absolute_path(dir.empty() ? std::string(".") : dir);
  name = namepart(name);
}
} // namespace

std::vector<boarddir> boarddirectories(const settingsrec &s) {
  std::vector<boarddir> dirs;
  for (const settingrow &row : settingtable)
    if (row.dir != boarddirrole::none) {
      std::string what = row.kind == vk::firstitem ? row.key : std::string(row.key, std::strlen(row.key) - 1);
      dirs.push_back({what, s.*std::get<std::string sr::*>(row.field), row.dir});
    }
  for (const moverule &m : s.moverules) dirs.push_back({"[movedir] of " + m.ext, m.dir, boarddirrole::uploads});
  return dirs;
}

// The configuration as the start of the run read it, for the reading of
// every setting that follows: one read of the file a run.
struct readfile {
  std::string path; // as configpath() named it
  cfgfile cfg;
};
std::optional<readfile> &firstread() {
  static std::optional<readfile> first;
  return first;
}

void newinit() {
  std::string path = configpath(), text;
  if (!platform::read_if_readable(path, text)) configerror(path + ": no such file.");
  dbg("** dbg: newinit: reading config from file \"" + path + "\".");
  firstread() = readfile{path, cfg_fromtext(path, text)};
  reader r{firstread()->cfg};
  readrow(r, rowof("tmpdir="), settings);
  // Every per-node file is named after it: without one, or with one taken
  // against whatever directory the script runs in, the result files would
  // land where no script looks (without one, in /).
  const std::string &t = settings.tmpdir;
  if (!t.empty() && t[0] == platform::pathsep) return;
  // A file that is no configuration at all says so first: it lacks
  // tmpdir= for that reason.
  if (r.value("vprg=").empty())
    cfg_error({rowof("vprg=").message, r.notfound("vprg=", "[main]")});
  else if (t.empty())
    cfg_error({cfg_where(r.cfg, 0) + "[main] has no tmpdir= line" + cfg_lookalike(r.cfg, "tmpdir=", "[main]") +
               ": the work directory is needed for every run. quitting."});
  else
    cfg_error({r.where("tmpdir=", "[main]") + "tmpdir=" + t + ": the work directory must be an absolute path. quitting."});
}

void readconfig() {
  settingsrec &s = settings;
  std::string path = configpath(), text;
  // Taken once: a later reading (the daemon's after a change) reads anew.
  std::optional<readfile> read = std::move(firstread());
  firstread().reset();
  if (!read || read->path != path) {
    if (!platform::read_if_readable(path, text)) configerror(path + ": no such file.");
    read = readfile{path, cfg_fromtext(path, text)};
  }
  reader r{std::move(read->cfg)};
  dbg("** dbg: Reading config from file \"" + path + "\".");

  for (const settingrow &row : settingtable) readrow(r, row, s);

  s.narch = r.countentries("[af_ident]");
  s.nmove = r.countentries("[move]");
  readarchdefs(r);
  readmoverules(r);
  decodesignatures();

  // The set-up makes the file; the check changes nothing.
  if (runstate.traits.readssin) readsin();
  else dbg("** dbg: skipping SIN.");

  s.commfile = nodefile("comm-");
  if (s.addcomment && runstate.traits.writescomment) writecommentfile(r);

  int ndtwords = r.countentries("[dudetalk-words]");
  int ndtrandom = r.countentries("[dudetalk-random]");
  s.dtwords = r.loadlist("[dudetalk-words]", ndtwords);
  s.dtphrases = r.loadlist("[dudetalk-phrases]", ndtwords);
  s.dtrandom = r.loadlist("[dudetalk-random]", ndtrandom);
  dbg("** dbg: dudetalk words:" + inttostr(ndtwords) + " rnd:" + inttostr(ndtrandom));

  installtemplates();

  s.ufmsg = r.loadlist("[user-found-message]", r.countentries("[user-found-message]"));

  // The layout first: a misspelt section explains a short list, and a
  // line cut at 255 characters a scanner line without its %f.
  cfg_checklayout(r.cfg, r.known);
  checkscanline(r);
  checkparallel(r);
  splituploadname();
}
