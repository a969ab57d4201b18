#include "config/cfgfile.h"
#include "config/settings.h"
#include "config/sinfile.h"
#include "frame/crash.h"
#include "frame/nodepath.h"
#include "frame/runstate.h"
#include "frame/strutil.h"
#include "frame/textfile.h"
#include "platform/console.h"
#include "platform/dirs.h"
#include "platform/environ.h"
#include "platform/files.h"
#include "records/template.h"
#include "upload/fileops.h"

namespace {
constexpr int maxentries = 250;

[[noreturn]] void stop(const std::string &message) {
  platform::outln(message);
  quit(0);
}

std::string value(const char *key, const char *section = "[main]") {
  return cfg_getvalue(key, section);
}

int32_t intvalue(const char *key, const char *section, const char *message) {
  int32_t v = 0;
  if (!strtoint(value(key, section), v)) stop(message);
  return v;
}

bool yesvalue(const char *key, const char *section = "[main]") {
  return cfg_yes(value(key, section));
}

// The tables hold 250 entries; a longer list is used up to there.
int countentries(const std::string &section) {
  int n = cfg_countitems(section);
  if (n > maxentries) {
    platform::outln("sconf: " + section + ": more than 250 entries, the rest is ignored.");
    n = maxentries;
  }
  return n;
}

std::vector<std::string> loadlist(const std::string &section, int n) {
  std::vector<std::string> list;
  for (int i = 1; i <= n; ++i) list.push_back(cfg_getitem(section, i));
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

void readarchdefs() {
  settings.archdefs.assign(static_cast<size_t>(settings.narch), archdef{});
  for (int i = 1; i <= settings.narch; ++i) {
    archdef &a = settings.archdefs[static_cast<size_t>(i - 1)];
    a.ext = cfg_getitem("[af_ext]", i);
    a.ident = cfg_getitem("[af_ident]", i);
    a.unpack = cfg_getitem("[unpack-all]", i);
    a.pack = cfg_getitem("[pack-all]", i);
    a.addfile = cfg_getitem("[add-file]", i);
    a.addcomment = cfg_getitem("[add-comment]", i);
    a.test = cfg_getitem("[arch-test]", i);
  }
}

void readmoverules() {
  settings.moverules.assign(static_cast<size_t>(settings.nmove), moverule{});
  for (int i = 1; i <= settings.nmove; ++i) {
    moverule &m = settings.moverules[static_cast<size_t>(i - 1)];
    m.ext = cfg_getitem("[move]", i);
    m.dir = cfg_getitem("[movedir]", i);
  }
}

// A definition without signature bytes would match every file; it is kept
// in its place (the numbering stays) but matches none.
void decodesignatures() {
  for (int i = 1; i <= settings.narch; ++i) {
    archdef &a = settings.archdefs[static_cast<size_t>(i - 1)];
    decodesig(a);
    if (a.siglen == 0)
      platform::outln("sconf: [af_ident]: entry " + inttostr(i) +
                      " defines no signature; it matches no file.");
  }
}

void writecommentfile() {
  dbg("** dbg: comment to temp -> " + settings.commfile);
  // The set-up of a new board has no work directory yet to hold the file.
  if (runstate.buildcfg) mkdir(settings.tmpdir);
  std::vector<std::string> lines;
  for (int i = 1;; ++i) {
    std::string entry = cfg_getitem("[comment]", i);
    lines.push_back(expandtpl(entry, settings.found_dir));
    if (entry.empty()) break;
  }
  writelines(settings.commfile, lines);
}

// The upload named with a directory: that directory becomes the upload
// directory. It is made absolute because the pipeline changes the current
// directory; a name without a slash lies in the current directory.
void splituploadname() {
  std::string &name = runstate.user_file_name;
  if (!haspath(name)) return;
  dbg("** dbg: filename has path. s_updir variable overwritten.");
  std::string dir = dirpart(name);
  settings.s_updir = cut(platform::absolute_path(dir.empty() ? std::string(".") : dir));
  name = namepart(name);
}
} // namespace

void readconfig() {
  settingsrec &s = settings;
  std::string path = configpath();

  // vprg= alone tells whether this is a configuration file at all; it is
  // looked up in the file newinit found, before anything else is read.
  cfg_open(path);
  s.vprg = value("vprg=");
  if (s.vprg.empty()) stop("sconf: Hmm.. File doesn't look like sconf file. quitting.");

  s.addpicturedesc = false;
  if (!fileexists(path)) stop(path + ": no such file.");
  dbg("** dbg: Reading config from file \"" + path + "\".");
  cfg_open(path);

  s.nodes = intvalue("nodes=", "[main]", "sconf: [main]: invalid nodenumber.");
  s.visibilitylevel =
      intvalue("visibilitylevel=", "[main]", "sconf: [main]: integer value expected.");

  s.narch = countentries("[af_ident]");
  s.nmove = countentries("[move]");
  readarchdefs();
  readmoverules();
  decodesignatures();

  s.comspec = value("comspec=");
  if (s.comspec == "-") s.comspec = cut(platform::getenv_nocase("COMSPEC"));

  s.found_dir = value("found-dir=");
  s.found_user = value("found-user=");
  s.vprg = value("vprg=");
  s.vcmdline = value("vcmdline=");
  s.addfile = value("addfile=");
  s.s_updir = cfg_getitem("[updir]", 1);
  s.addcomment = yesvalue("addcomment=");
  s.verrorlevel = static_cast<uint8_t>(
      intvalue("verrorlevel=", "[main]", "verrorlevel: integer value expected. quitting."));
  s.binpath = value("binpath=");
  s.bbsdir = value("bbsdir=");
  s.tmpdir = value("tmpdir=");

  if (!runstate.buildcfg) readsin();
  else dbg("** dbg: skipping SIN.");

  s.scanhour = intvalue("scanhour=", "[main]", "scanhour: integer value expected. quitting.");

  s.name = value("name=", "[suser]");
  s.mode = static_cast<uint8_t>(intvalue("mode=", "[suser]", "mode: integer value expected. quitting."));
  s.speed = intvalue("speed=", "[suser]", "speed: integer value expected. quitting.");
  s.node = intvalue("node=", "[suser]", "node: integer value expected. quitting.");
  s.dossleep = intvalue("dossleep=", "[suser]", "dossleep: integer value expected. quitting.");

  s.commfile = nodefile("comm-");
  if (s.addcomment) writecommentfile();

  int ndtwords = countentries("[dudetalk-words]");
  int ndtrandom = countentries("[dudetalk-random]");
  s.dtwords = loadlist("[dudetalk-words]", ndtwords);
  s.dtphrases = loadlist("[dudetalk-phrases]", ndtwords);
  s.dtrandom = loadlist("[dudetalk-random]", ndtrandom);
  dbg("** dbg: dudetalk words:" + inttostr(ndtwords) + " rnd:" + inttostr(ndtrandom));

  installtemplates();

  s.ufmsg = loadlist("[user-found-message]", countentries("[user-found-message]"));

  s.found_conf = value("found-conf=");
  s.found_cmdline = value("found-cmdline=");
  s.addpicturedesc = yesvalue("addpicturedesc=");
  s.predescstring = value("predescstring=");
  if (s.predescstring == "-") s.predescstring.clear();

  s.unknowndir = value("unknowndir=", "[moveunknownformat]");
  s.moveunknownfile = yesvalue("moveunknownfile=", "[moveunknownformat]");
  s.checkfile = yesvalue("checkfile=");
  s.addfaildesc = yesvalue("addfaildesc=");

  cfg_close();
  splituploadname();
}
