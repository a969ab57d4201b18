// What is not a regular file (a FIFO, a device, a directory) is never
// read as an upload, a hold directory's file or its link target, a list or
// a list's entry: it is refused at once, end to end, and stays as it was.
#include "support/kelvrarun.h"
#include "support/pipelineboard.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <sys/sysmacros.h>

using testsupport::pipelineboard;

namespace {
// Makes what kind names at the board's path rel; false where it cannot
// be made here.
bool makekind(const pipelineboard &p, const std::string &rel, const std::string &kind) {
  std::string path = p.b.path(rel);
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  if (kind == "fifo") return ::mkfifo(path.c_str(), 0644) == 0;
  // /dev/zero's own node: no read of it ever ends.
  if (kind == "device") return ::mknod(path.c_str(), S_IFCHR | 0644, makedev(1, 5)) == 0;
  return std::filesystem::create_directory(path);
}
} // namespace

TEST(notregular, is_refused_at_once_wherever_it_is_named) {
  struct where {
    const char *what;
    std::string at;                 // made as the kind
    std::vector<std::string> args;  // after the node
    int status;
    std::string sout0, sout1;
  };
  for (const std::string kind : {"fifo", "device", "directory"}) {
    const where cases[] = {
        {"upload", "upload/F.TXT", {"F.TXT"}, 0, "ok", "noarch"},
        {"hold directory's file", "hold/L.ZIP", {"L.ZIP", "-d"}, 0, "ok", "noarch"},
        {"hold link's target", "files/pics/T.GIF", {"L.ZIP", "-d"}, 0, "ok", "noarch"},
        {"list", "list.txt", {"-", "@list.txt"}, 1, "crash", ""},
        {"list's entry", "upload/E.TXT", {"-", "@entries.txt"}, 0, "ok", "noarch"},
    };
    for (const where &c : cases) {
      std::string what = kind + " as the " + c.what;
      if (kind == "directory" && std::string(c.what) == "list's entry") continue; // skipped as no file
      pipelineboard p;
      p.b.write("bbs/filedirn.005", "3 " + p.b.path("hold") + " x\r\n");
      p.b.write("bbs/filedirg.000", "PICS " + p.b.path("files/pics") + " @x\r\n");
      if (c.at != "hold/L.ZIP") p.b.write("hold/L.ZIP", "tiny");
      p.b.write("hold/descript.ion", "L.ZIP a link @l" + p.b.path("files/pics/T.GIF") + "\r\n");
      p.b.write("entries.txt", p.b.path("upload/E.TXT") + "\r\n");
      if (!makekind(p, c.at, kind)) {
        std::cout << what << ": cannot be made here (mknod needs root); skipped\n";
        continue;
      }
      std::vector<std::string> args = {"5"};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.push_back("sconf=" + p.writeconfig());
      testsupport::kelvrarun run(args, p.b.root());
      EXPECT_EQ(run.wait(10), c.status) << what << run.output();
      EXPECT_NE(run.output().find("it is not a regular file"), std::string::npos) << what << run.output();
      EXPECT_EQ(p.srun(), "-") << what;
      EXPECT_EQ(p.sout()[0], c.sout0) << what << run.output();
      if (!c.sout1.empty()) {
        EXPECT_EQ(p.sout()[1], c.sout1) << what << run.output();
      }
      EXPECT_TRUE(std::filesystem::symlink_status(p.b.path(c.at)).type() != std::filesystem::file_type::not_found) << what;
      EXPECT_TRUE(p.b.tree("unknown").empty()) << what;
    }
  }
}
