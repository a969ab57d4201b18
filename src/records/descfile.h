// descript.ion: one line per file, "name text", in the file's directory.
#pragma once
#include <string>
#include <vector>

constexpr size_t desctextwidth = 767;
constexpr const char *descfilename = "descript.ion";

// Whether a bare name is that of a description file, in any case: the
// board's file systems ignored case.
bool isdescfile(const std::string &name);

struct descrec {
  std::string name;
  std::string text; // at most 767 bytes, never a CR or LF
};

descrec getdesc(const std::string &path);
// getdesc of every name in the directory dir, with one load of its
// descript.ion: the same records, in the order of names, and the same
// effect on the file (made when missing, made owner-writable).
std::vector<descrec> getdescs(const std::string &dir, const std::vector<std::string> &names);
// Replaces the lines of rec's name by rec's line (none when its text is
// empty). A name that holds a blank gets no line and leaves the file as
// it is: a line's name ends at its first blank.
void appenddesc(const std::string &path, const descrec &rec);
// The link target after "@l" in the text, up to the next blank.
std::string desclink(const descrec &rec);

// The content loaded by the last getdesc, getdescs or appenddesc of this
// thread.
// Lines end at CR LF, a lone CR or a lone LF; what follows the last line
// end is a line too; a Ctrl-Z ends the content. Line n (from 1) with its
// name in lower case; a line that names no file (empty, starting with a
// blank, a name over 255 bytes) and n past the end give an empty name.
descrec descline(size_t n);
size_t desclinecount();
// Adds rec as one line to the content being built for the rewrite
// (nothing when its text is empty).
void writedesc(const descrec &rec);
