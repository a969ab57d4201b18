// The configuration as the program keeps it: one field per key, named
// after the key ("found-dir=" is found_dir), filled by the table of keys
// in readconfig.cc and rewritten by nobody after that.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct archdef {
  std::string ext;       // extension without dot, or "executable"
  std::string ident;     // signature text as written
  int sigofs = 0;        // 0..255
  int siglen = 0;        // 0..126
  std::string sigbytes;  // siglen bytes
  std::string unpack, pack, addfile, addcomment, test; // "-" for none
};

struct moverule {
  std::string ext; // with its leading dot
  std::string dir;
};

// Catches an archive inside an archive inside the upload, twice over.
constexpr int32_t defaultnestdepth = 4;
// Seconds an archiver or the scanner may run. A looping archiver (bsdtar
// on some damaged RAR5 archives, arj x on a name starting "..\") holds
// the caller's node that long: two minutes is what a caller waits for a
// verdict, and many times what the largest upload unpacklimit lets
// through takes to unpack or scan.
constexpr int32_t defaultrunlimit = 120;
// Mebibytes an upload's unpacked files may take: far more than any real
// upload to a board unpacks to, yet a zip bomb on every node at once
// leaves the disk room for the rest of the board.
constexpr int32_t defaultunpacklimit = 512;
// Minutes between the answer daemon's tries of the uploads that wait for
// a scanner: a caller who uploads during a restart of clamd sees the
// verdict within minutes, and a scanner that stays down costs one short
// run per waiting upload that often.
constexpr int32_t defaultlaterretry = 5;

// What makes an upload a duplicate of a file the board has (dupecheck=).
enum class dupemode { no, content, name, both };

struct settingsrec {
  // [main]
  std::string vprg;
  int32_t nodes = 0;
  int32_t visibilitylevel = 0;
  std::string comspec;
  std::string found_dir;
  std::string found_user;
  std::string vcmdline;
  std::string addfile;
  std::string s_updir; // first entry of [updir]
  bool addcomment = false;
  uint8_t verrorlevel = 0;
  std::string binpath;
  std::string bbsdir;
  std::string tmpdir;
  int32_t scanhour = 0;
  std::string found_conf;
  std::string found_cmdline;
  bool addpicturedesc = false;
  std::string predescstring;
  bool checkfile = false;
  bool addfaildesc = false;
  // How many levels of archives inside an upload are unpacked for the
  // scan (optional; archives nested deeper hold the upload back).
  int32_t nestdepth = defaultnestdepth;
  // Seconds each archiver command, scan and letter delivery may run
  // (optional; 0 for no limit).
  int32_t runlimit = defaultrunlimit;
  // Mebibytes the node's work directory may take while an upload and the
  // archives inside it are unpacked (optional; 0 for no bound). An upload
  // that needs more is held back.
  int32_t unpacklimit = defaultunpacklimit;
  // Minutes between the answer daemon's checks of the uploads that could
  // not be checked when they came (optional; 0: only the daily check and
  // the key).
  int32_t laterretry = defaultlaterretry;
  // A passed archive's FILE_ID.DIZ becomes its description when it has none.
  bool importdiz = false;
  // A line for every file judged is appended here; empty for none.
  std::string verdictlog;
  // Uploads the board has already: how they are recognised, where they go
  // (empty: they stay where they are) and the index file.
  dupemode dupecheck = dupemode::no;
  std::string dupedir;
  std::string dupedb;
  // Days back the re-scan looks at the board's files again; 0: it is off.
  int32_t rescandays = 0;
  // [suser]
  std::string name;
  uint8_t mode = 0;
  int32_t speed = 0;
  int32_t node = 0;
  int32_t dossleep = 0;
  // [moveunknownformat]
  std::string unknowndir;
  bool moveunknownfile = false;

  // Archiver definitions 1..narch are archdefs[0..narch-1].
  int narch = 0;
  std::vector<archdef> archdefs;
  int nmove = 0;
  std::vector<moverule> moverules;

  std::vector<std::string> dtwords, dtphrases, dtrandom, ufmsg;
  // Built-in letters, seven lines each.
  std::vector<std::string> vfoundtpl, smovetpl, scorrtpl;
  // Built-in letter to the SysOp about a conversion that lost files.
  std::vector<std::string> sconvtpl;
  // Built-in letter to the uploader of a duplicate.
  std::vector<std::string> dupetpl;

  std::string commfile; // tmpdir + "/comm-" + node
};

extern settingsrec settings;

// The directories of the board the configuration names: buildcfg makes
// them, checkcfg checks them, a run after a crash sweeps them of what dead
// processes left.
enum class boarddirrole {
  none,
  board,            // the board's own and the work directory: no upload lies there
  uploads,          // uploads lie there: a link in a hold directory may lead into it
  optionaluploads,  // the same, where the key may be left out (not used then)
};
struct boarddir {
  std::string what; // the key without "=", "[updir]", "[movedir] of .EXT"
  std::string path;
  boarddirrole role;
};
// From the table of keys, then each move rule's directory.
std::vector<boarddir> boarddirectories(const settingsrec &s = settings);

// The directory the upload lies in: the one its name holds, else the
// configured upload directory.
std::string uploaddir();

// Archiver definition i, counted from 1 (1 <= i <= narch).
const archdef &archdefn(int i);

// The first read pass: tmpdir only.
void newinit();
// Every key, the archiver definitions, the lists and the user information.
void readconfig();
// Byte of two hexadecimal digits; only 0-9 and a-f count, anything else is 16.
uint8_t hexbyte(char hi, char lo);
// True when the string holds a slash. A backslash is part of a name on
// Linux (DOS callers send such names), never a directory.
bool haspath(const std::string &s);
// The path of the configuration file: the sconf= option, else "sconf".
std::string configpath();
