// The shipped examples as a SysOp uses them: upload.sh called as the
// board calls it, on the example configuration.
#include "support/board.h"
#include "support/boardmsg.h"
#include "support/boardnode.h"
#include "support/kelvrarun.h"
#include "support/pipelineboard.h"
#include "support/waituntil.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <thread>

using testsupport::pipelineboard;

namespace {
// examples/upload.sh with the board's paths, in the board's root.
struct scriptboard {
  pipelineboard p;
  std::string script;
  scriptboard() {
    std::string text = testsupport::readfile(std::string(KELVRA_SOURCE_DIR) + "/examples/upload.sh");
    testsupport::replace_all(text, "/etc/kelvra/board.sconf", p.b.path("sconf"));
    testsupport::replace_all(text, "/srv/bbbs", p.b.root());
    p.b.write("upload.sh", text);
    script = p.b.path("upload.sh");
    std::string bin = KELVRA_BIN;
    path = bin.substr(0, bin.rfind('/'));
  }
  // What the script tells the caller; its standard error apart.
  std::string call(int node, const std::string &file, const std::string &desc = "") const {
    return p.sh("PATH='" + testsupport::sq(path) + "':\"$PATH\" timeout 120 sh '" + testsupport::sq(script) + "' " +
                std::to_string(node) + " '" + file + "' 'Foo Bar' '" + testsupport::sq(desc) + "' 2>/dev/null");
  }
  std::string path;
};

// descript.ion holds names in lower case.
std::string lower(std::string s) {
  for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string lastline(const std::string &out) {
  std::string s = out;
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s.substr(s.rfind('\n') + 1);
}
} // namespace

TEST(uploadscript, tells_the_caller_each_verdict) {
  scriptboard s;
  s.p.writeconfig();
  s.p.make_zip("upload/CLEAN.ZIP", {{"readme.txt", "hello"}});
  s.p.make_zip("upload/INF.ZIP", {{"eicar.com", testsupport::eicar}});
  EXPECT_EQ(lastline(s.call(5, "CLEAN.ZIP", "A clean one")), "Upload passed: CLEAN.ZIP");
  EXPECT_EQ(lastline(s.call(5, "INF.ZIP")), "A virus: the SysOp has been told.");
  EXPECT_NE(s.p.b.read("upload/descript.ion").find("clean.zip A clean one\r\n"), std::string::npos)
      << s.p.b.read("upload/descript.ion");
}

// A scanner that cannot answer now: the caller hears that the file waits,
// not that it is damaged, and it stays where it was uploaded.
TEST(uploadscript, tells_the_caller_an_upload_waits_when_it_cannot_be_checked_now) {
  scriptboard s;
  s.p.set("vprg", s.p.b.path("no-scanner-here"));
  s.p.writeconfig();
  s.p.make_zip("upload/WAIT.ZIP", {{"readme.txt", "hello"}});
  EXPECT_EQ(lastline(s.call(5, "WAIT.ZIP", "Waits")),
            "Your upload could not be checked now; it waits and will be checked soon.");
  EXPECT_TRUE(s.p.b.exists("upload/WAIT.ZIP"));
  EXPECT_EQ(s.p.b.read("work/soutfilez"), "WAIT.ZIP\tFoo Bar\r\n");
}

// "Moved aside" only for a file that was: one Kelvra refused (a
// DESCRIPT.ION) or did not move stays where it was uploaded.
TEST(uploadscript, says_moved_aside_only_for_a_file_that_was) {
  scriptboard s;
  s.p.writeconfig();
  s.p.b.write("upload/descript.ion", "other.zip Kept\r\n");
  s.p.b.write("upload/DESCRIPT.ION", "other.zip Kept\r\n");
  s.p.b.write("upload/BLOB.BIN", std::string("\x01\x02\x03\xff\xfe", 5) + std::string(100, '\0'));
  struct { const char *file, *told; bool stays; } cases[] = {
      {"DESCRIPT.ION", "Unknown file type: left for the SysOp.", true},
      {"BLOB.BIN", "Unknown file type: moved aside.", false},
  };
  for (auto &c : cases) {
    EXPECT_EQ(lastline(s.call(5, c.file, "my description")), c.told) << c.file;
    EXPECT_EQ(s.p.b.exists(std::string("upload/") + c.file), c.stays) << c.file;
  }
  // The refused name got no line of its own.
  std::string desc = s.p.b.read("upload/descript.ion");
  EXPECT_EQ(lower(desc).find("descript.ion"), std::string::npos) << desc;
}

// A line's name ends at its first blank: a name with a blank gets no line
// (it would describe a file called by the first word), and a line end in
// a description starts no line of its own.
TEST(uploadscript, writes_only_description_lines_that_read_back_as_written) {
  scriptboard s;
  s.p.writeconfig();
  s.p.make_zip("upload/MY FILE.ZIP", {{"readme.txt", "hello"}});
  s.p.make_zip("upload/GOOD.ZIP", {{"readme.txt", "hello"}});
  EXPECT_EQ(lastline(s.call(5, "MY FILE.ZIP", "A game")), "Upload passed: MY FILE.ZIP");
  EXPECT_EQ(s.p.b.read("upload/descript.ion"), "");
  EXPECT_EQ(lastline(s.call(5, "GOOD.ZIP", "two\r\nmy.zip lines")), "Upload passed: GOOD.ZIP");
  EXPECT_EQ(lower(s.p.b.read("upload/descript.ion")), "good.zip two  my.zip lines\r\n");
  // An end-of-file mark would hide the lines after it.
  s.p.make_zip("upload/NEXT.ZIP", {{"readme.txt", "hello"}});
  EXPECT_EQ(lastline(s.call(5, "NEXT.ZIP", "stop\x1ahere")), "Upload passed: NEXT.ZIP");
  EXPECT_EQ(lower(s.p.b.read("upload/descript.ion")), "good.zip two  my.zip lines\r\nnext.zip stop here\r\n");
}

// A configuration error, or no configuration at all, never leaves the
// script waiting: Kelvra marks the run or, without a work directory to
// mark, simply ends, and the script goes on.
TEST(uploadscript, never_waits_on_a_run_that_cannot_start) {
  scriptboard s;
  s.p.set("nodes", "four");
  s.p.writeconfig();
  s.p.make_zip("upload/A.ZIP", {{"readme.txt", "hello"}});
  EXPECT_EQ(lastline(s.call(5, "A.ZIP")), "The check failed; the SysOp will look at the file.");
  EXPECT_EQ(s.p.srun(), "-");
  std::remove(s.p.b.path("sconf").c_str());
  EXPECT_EQ(lastline(s.call(5, "A.ZIP")), "The check failed; the SysOp will look at the file.");
}

// The board's appends to descript.ion take the lock Kelvra takes on the
// directory, as the script shows: with many nodes uploading at once, while
// Kelvra moves text files out of the upload directory (rewriting its
// descript.ion), no line is lost.
TEST(uploadscript, descriptions_of_many_nodes_at_once_are_all_kept) {
  const int nodes = 40;
  scriptboard s;
  s.p.set("nodes", std::to_string(nodes));
  s.p.writeconfig();
  for (int n = 1; n <= nodes; ++n) {
    std::string name = n % 2 ? "Z" + std::to_string(n) + ".ZIP" : "T" + std::to_string(n) + ".TXT";
    if (n % 2) s.p.make_zip("upload/" + name, {{"readme.txt", "node " + std::to_string(n)}});
    else s.p.b.write("upload/" + name, "text of node " + std::to_string(n) + "\r\n");
  }
  std::vector<std::thread> runs;
  std::vector<std::string> told(nodes + 1);
  for (int n = 1; n <= nodes; ++n)
    runs.emplace_back([&, n] {
      std::string name = n % 2 ? "Z" + std::to_string(n) + ".ZIP" : "T" + std::to_string(n) + ".TXT";
      told[static_cast<size_t>(n)] = s.call(n, name, "from node " + std::to_string(n));
    });
  for (auto &t : runs) t.join();
  std::string kept = s.p.b.read("upload/descript.ion"), moved = s.p.b.read("files/text/descript.ion");
  for (int n = 1; n <= nodes; ++n) {
    std::string name = n % 2 ? "Z" + std::to_string(n) + ".ZIP" : "T" + std::to_string(n) + ".TXT";
    EXPECT_EQ(lastline(told[static_cast<size_t>(n)]), "Upload passed: " + name) << told[static_cast<size_t>(n)];
    const std::string &in = n % 2 ? kept : moved;
    // Names are compared without regard to case, as the board does.
    EXPECT_NE(lower(in).find(lower(name) + " from node " + std::to_string(n) + "\r\n"), std::string::npos)
        << name << "\n" << in;
  }
}

// The example's chat lists as shipped: each trigger of a line gets a reply
// of the same line of [dudetalk-phrases], never a random remark.
TEST(exampleconfig, the_chat_triggers_get_their_replies) {
  pipelineboard p;
  std::string cfg = p.writeconfig();
  testsupport::kelvrarun bot({"0", "-", "ansdaemon", "sconf=" + cfg, "--verbose2"}, p.b.root());
  ASSERT_TRUE(bot.waitfor("** dbg: reading [1]...")) << bot.output();
  struct { const char *says; std::vector<std::string> replies; } cases[] = {
      {"hello", {"Hello there!", "Hi!"}}, {"Hi", {"Hello there!", "Hi!"}}, {"hey you", {"Hello there!", "Hi!"}},
      {"thanks", {"You're welcome."}},   {"thank you", {"You're welcome."}}, {"bye", {"See you later."}},
  };
  size_t n = 0;
  for (auto &c : cases) {
    ASSERT_TRUE(testsupport::boardsend(p.b.path("work/bbbsmsg.9"), 2, 49, c.says));
    ++n;
    std::vector<testsupport::boardmsg> got;
    ASSERT_TRUE(testsupport::waituntil([&] {
      got = testsupport::boardread(p.b.path("work/bbbsmsg.2"));
      return got.size() >= n;
    })) << bot.output();
    EXPECT_NE(std::find(c.replies.begin(), c.replies.end(), got[n - 1].text), c.replies.end())
        << c.says << " got " << got[n - 1].text;
  }
  bot.signal(SIGTERM);
  EXPECT_EQ(bot.wait(), 0) << bot.output();
}

// The example's [suser] mode logs the bot in as "available" (status code
// 1), so the console and the board can send it messages.
TEST(exampleconfig, the_bot_logs_in_as_available) {
  pipelineboard p;
  std::string cfg = p.writeconfig();
  for (int n = 1; n <= 9; ++n)
    ASSERT_TRUE(testsupport::boardwritenode(p.b.path("work/bbbsnode"), n, testsupport::boardnoderec(0, 0, "")));
  auto r = testsupport::run_kelvra({"0", "-", "login", "sconf=" + cfg}, p.b.root());
  EXPECT_EQ(r.status, 0) << r.out;
  std::string rec = testsupport::boardreadnode(p.b.path("work/bbbsnode"), 9);
  ASSERT_EQ(rec.size(), 88u);
  EXPECT_EQ(static_cast<int>(static_cast<unsigned char>(rec[3])), 1);
  EXPECT_EQ(rec.substr(12, 11), "Kelvra dude");
}
