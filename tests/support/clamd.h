// A real clamd for tests: started on a database and a socket of a
// temporary directory, ready once it answers, stopped with the object.
#pragma once
#include <string>
#include <sys/types.h>

namespace testsupport {

class clamdserver {
public:
  // dir holds the configuration, socket and log; db is a database file or
  // directory. Waits up to timeout_s for clamd to answer.
  clamdserver(const std::string &dir, const std::string &db, int timeout_s = 120);
  ~clamdserver();
  clamdserver(const clamdserver &) = delete;
  clamdserver &operator=(const clamdserver &) = delete;

  bool ready() const { return ready_; }
  const std::string &conf() const { return conf_; } // for clamdscan --config-file
  std::string log() const;                           // what clamd said

private:
  std::string dir_, conf_;
  pid_t pid_ = -1;
  bool ready_ = false;
};

// Whether clamd and clamdscan are installed.
bool haveclamd();

} // namespace testsupport
