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

#include <algorithm>
#include <iterator>
#include <utility>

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
  int32_t intvalue(const char *key, const char *section, const char *message) const {
    std::string v = value(key, section);
    int32_t n = 0;
    if (strtoint(v, n)) return n;
    if (v.empty()) cfg_error({message, notfound(key, section)});
    else cfg_error({message, where(key, section) + key + v + ": a whole number is expected."});
    return 0;
  }
  // A key that may be left out: def when absent or empty; otherwise a
  // whole number of 0 or more.
  int32_t optionalcount(const char *key, int32_t def, const char *message) const {
    std::string v = value(key);
    if (v.empty()) return def;
    int32_t n = 0;
    if (!strtoint(v, n) || n < 0) {
      cfg_error({message, where(key, "[main]") + key + v + ": a whole number of 0 or more is expected."});
      return def;
    }
    return n;
  }
  // Only "yes" is yes; "no", "-" and nothing are no. Anything else would
  // read as no while the SysOp most likely meant yes, so it is named.
  bool yesvalue(const char *key, const char *section = "[main]") const {
    std::string v = value(key, section);
    if (cfg_yes(v)) return true;
    if (!v.empty() && v != "no" && v != "-")
      cfg_error({where(key, section) + key + v + ": only yes or no is taken (a capital letter or a blank counts). quitting."});
    return false;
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

// The scanner line must say where the upload is: without "%f" the scanner
// looks at its own current directory and passes every upload.
void checkscanline(const reader &r) {
  if (settings.vcmdline.find("%f") != std::string::npos) return;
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

void readdupekeys(const reader &r) {
  static const std::pair<const char *, dupemode> modes[] = {
      {"", dupemode::no}, {"no", dupemode::no}, {"-", dupemode::no},
      {"content", dupemode::content}, {"name", dupemode::name}, {"both", dupemode::both}};
  std::string mode = r.value("dupecheck=");
  auto m = std::find_if(std::begin(modes), std::end(modes), [&](auto &e) { return mode == e.first; });
  if (m == std::end(modes)) stop("dupecheck: no, content, name or both expected. quitting.");
  settings.dupecheck = m->second;
  settings.dupedir = r.value("dupedir=");
  if (settings.dupedir == "-") settings.dupedir.clear();
  settings.dupedb = r.value("dupedb=");
  if (settings.dupedb.empty() || settings.dupedb == "-") settings.dupedb = joinpath(settings.bbsdir, "kelvra-dupes.db");
}

// The upload named with a directory: that directory becomes the upload
// directory, made absolute: archivers run in other directories. A name
// without a slash lies in the current directory.
void splituploadname() {
  std::string &name = runstate.user_file_name;
  if (!haspath(name)) return;
  dbg("** dbg: filename has path. s_updir variable overwritten.");
  std::string dir = dirpart(name);
  settings.s_updir = platform::absolute_path(dir.empty() ? std::string(".") : dir);
  name = namepart(name);
}
} // namespace

void readconfig() {
  settingsrec &s = settings;
  std::string path = configpath();

  // vprg= alone tells whether this is a configuration file at all; it is
  // looked up in the file newinit found, before anything else is read.
  reader r{cfg_open(path)};
  s.vprg = r.value("vprg=");
  if (s.vprg.empty()) cfg_error({"sconf: Hmm.. File doesn't look like sconf file. quitting.", r.notfound("vprg=", "[main]")});

  s.addpicturedesc = false;
  if (!fileexists(path)) configerror(path + ": no such file.");
  dbg("** dbg: Reading config from file \"" + path + "\".");

  s.nodes = r.intvalue("nodes=", "[main]", "sconf: [main]: invalid nodenumber.");
  s.visibilitylevel =
      r.intvalue("visibilitylevel=", "[main]", "sconf: [main]: integer value expected.");

  s.narch = r.countentries("[af_ident]");
  s.nmove = r.countentries("[move]");
  readarchdefs(r);
  readmoverules(r);
  decodesignatures();

  s.comspec = r.value("comspec=");
  if (s.comspec == "-") s.comspec = cut(platform::getenv_nocase("COMSPEC"));

  s.found_dir = r.value("found-dir=");
  s.found_user = r.value("found-user=");
  s.vprg = r.value("vprg=");
  s.vcmdline = r.value("vcmdline=");
  s.addfile = r.value("addfile=");
  s.s_updir = r.item("[updir]", 1);
  s.addcomment = r.yesvalue("addcomment=");
  s.verrorlevel = static_cast<uint8_t>(
      r.intvalue("verrorlevel=", "[main]", "verrorlevel: integer value expected. quitting."));
  s.binpath = r.value("binpath=");
  s.bbsdir = r.value("bbsdir=");
  s.tmpdir = r.value("tmpdir=");

  // The set-up makes the file; the check changes nothing.
  if (runstate.traits.readssin) readsin();
  else dbg("** dbg: skipping SIN.");

  s.scanhour = r.intvalue("scanhour=", "[main]", "scanhour: integer value expected. quitting.");

  s.name = r.value("name=", "[suser]");
  s.mode = static_cast<uint8_t>(r.intvalue("mode=", "[suser]", "mode: integer value expected. quitting."));
  s.speed = r.intvalue("speed=", "[suser]", "speed: integer value expected. quitting.");
  s.node = r.intvalue("node=", "[suser]", "node: integer value expected. quitting.");
  s.dossleep = r.intvalue("dossleep=", "[suser]", "dossleep: integer value expected. quitting.");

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

  s.found_conf = r.value("found-conf=");
  s.found_cmdline = r.value("found-cmdline=");
  s.addpicturedesc = r.yesvalue("addpicturedesc=");
  s.predescstring = r.value("predescstring=");
  if (s.predescstring == "-") s.predescstring.clear();

  s.unknowndir = r.value("unknowndir=", "[moveunknownformat]");
  s.moveunknownfile = r.yesvalue("moveunknownfile=", "[moveunknownformat]");
  s.checkfile = r.yesvalue("checkfile=");
  s.addfaildesc = r.yesvalue("addfaildesc=");
  s.nestdepth = r.optionalcount("nestdepth=", defaultnestdepth, "nestdepth: whole number expected. quitting.");
  s.runlimit = r.optionalcount("runlimit=", defaultrunlimit, "runlimit: whole number expected. quitting.");
  s.unpacklimit = r.optionalcount("unpacklimit=", defaultunpacklimit, "unpacklimit: whole number expected. quitting.");
  s.importdiz = r.yesvalue("importdiz=");
  s.verdictlog = r.value("verdictlog=");
  if (s.verdictlog == "-") s.verdictlog.clear();
  readdupekeys(r);

  checkscanline(r);
  // The layout first: a misspelt section explains a short list.
  cfg_checklayout(r.cfg, r.known);
  checkparallel(r);
  splituploadname();
}
