// An upload whose name a hostile caller chose: escape sequences, an OSC
// that sets the title, BEL, BS and the C1 bytes 0x9B (CSI) and 0x9D
// (OSC); a CR refuses a name, whose line shows it the same. The file keeps its name; no output of the run carries them as
// control codes.
#include "support/board.h"
#include "support/pipelineboard.h"
#include "support/pty.h"

#include <gtest/gtest.h>

using testsupport::pipelineboard;

namespace {
const std::string hostile = "A\x1b[2J\x1b]0;owned\x07\b\x9b" "1m\x9d" "52;c;eA==\x07.ZIP";
// As letters, sout and descript.ion show it.
const std::string shown = "A\\x1b[2J\\x1b]0;owned\\x07\\x08\x9b" "1m\x9d" "52;c;eA==\\x07.ZIP";

// No control byte but the line ends a text file has.
bool plaintext(const std::string &text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) continue;
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool noescape(const std::string &text) {
  return text.find_first_of(std::string("\x1b\x07\b\x7f", 4)) == std::string::npos;
}
} // namespace

TEST(hostilename, an_upload_name_reaches_letters_sout_and_descriptions_as_text) {
  struct {
    const char *what;
    pipelineboard::filelist files;
    bool damaged;
    const char *dir;                     // where the file ends
    std::vector<const char *> letters;   // in work/
  } cases[] = {
      {"passed", {{"readme.txt", "hello"}}, false, "upload", {}},
      {"virus", {{"eicar.com", testsupport::eicar}}, false, "virus", {"vfound-5", "vusrmsg-5"}},
      {"corrupt", {{"a.txt", std::string(5000, 'a')}}, true, "unknown", {"scorr-5"}},
  };
  for (auto &k : cases) {
    SCOPED_TRACE(k.what);
    pipelineboard p;
    p.set("addfaildesc", "yes");
    p.make_zip("upload/" + hostile, k.files);
    if (k.damaged) p.damage("upload/" + hostile);
    p.b.write("upload/descript.ion", hostile + " \x1b[5mCool\x9b game\r\n");
    auto r = p.upload(hostile);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(p.b.exists(std::string(k.dir) + "/" + hostile)) << r.out;
    EXPECT_TRUE(plaintext(r.out) && noescape(r.out)) << r.out;
    for (const std::string &l : p.sout()) EXPECT_TRUE(plaintext(l)) << l;
    if (std::string(k.what) == "passed") {
      EXPECT_EQ(p.sout()[2], shown);
    }
    for (const char *letter : k.letters) {
      std::string text = p.b.read(std::string("work/") + letter);
      EXPECT_FALSE(text.empty()) << letter;
      EXPECT_TRUE(plaintext(text)) << letter << "\n" << text;
      EXPECT_NE(text.find(shown), std::string::npos) << letter << "\n" << text;
    }
    // One line for the file, its text kept, every control byte shown.
    std::string desc = p.b.read(std::string(k.dir) + "/descript.ion");
    EXPECT_TRUE(plaintext(desc)) << desc;
    EXPECT_EQ(desc.rfind(shown + " \\x1b[5mCool\x9b game", 0), 0u) << desc;
    EXPECT_EQ(desc.find(hostile), std::string::npos) << desc;
  }
}

TEST(hostilename, an_upload_run_on_a_terminal_shows_the_name_as_text_in_either_locale) {
  struct {
    const char *what;
    testsupport::envlist env;
    std::string name; // as the terminal shows it
  } cases[] = {
      {"UTF-8", {{"LC_ALL", "C.UTF-8"}}, "A?[2J?]0;owned??\xc3\xb8" "1m\xc3\x98" "52;c;eA==?.ZIP"},
      {"C", {{"LC_ALL", "C"}}, "A?[2J?]0;owned???1m?52;c;eA==?.ZIP"},
  };
  for (auto &k : cases) {
    SCOPED_TRACE(k.what);
    pipelineboard p;
    p.make_zip("upload/" + hostile, {{"eicar.com", testsupport::eicar}});
    auto c = testsupport::ptykelvra({"5", hostile, "sconf=" + p.writeconfig(), "--verbose"}, p.b.root(), k.env);
    EXPECT_EQ(c->wait(120), 0) << c->output();
    const std::string &out = c->output();
    EXPECT_TRUE(noescape(out)) << out;
    EXPECT_EQ(out.find_first_of("\x9b\x9d"), std::string::npos) << out;
    EXPECT_NE(out.find(k.name), std::string::npos) << out;
    // A name with a CR is refused, and its line says so as text.
    const std::string refused = "R\r\x1b]0;x\x07.ZIP";
    p.b.write("upload/" + refused, "x");
    auto d = testsupport::ptykelvra({"5", refused, "sconf=" + p.writeconfig()}, p.b.root(), k.env);
    EXPECT_EQ(d->wait(120), 0) << d->output();
    EXPECT_NE(d->output().find("R??]0;x?.ZIP: refused"), std::string::npos) << d->output();
    EXPECT_TRUE(noescape(d->output())) << d->output();
  }
}
