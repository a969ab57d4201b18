/*
 * Fills one table of SQLite function pointers at run time, on the first load(), which returns it
 * only when every entry was found. lib() returns the same table unchecked, so it needs a load()
 * that succeeded before it.
 */
#include "records/sqlitelib.h"
#include "platform/library.h"

#include <mutex>

namespace sqlitelib {
namespace {
const char *const library = "libsqlite3.so.0";

api loaded;
bool complete = false;

template <class F> bool take(F &f, const char *name) { return platform::library_take(f, library, name); }

void loadall() {
  api &a = loaded;
  // The chain ends at the first name that fails: the entries after it stay null.
  complete = take(a.open_v2, "sqlite3_open_v2") && take(a.close_v2, "sqlite3_close_v2") &&
             take(a.busy_timeout, "sqlite3_busy_timeout") && take(a.exec, "sqlite3_exec") &&
             take(a.prepare_v2, "sqlite3_prepare_v2") && take(a.step, "sqlite3_step") &&
             take(a.reset, "sqlite3_reset") && take(a.finalize, "sqlite3_finalize") &&
             take(a.bind_text, "sqlite3_bind_text") && take(a.bind_blob, "sqlite3_bind_blob") &&
             take(a.bind_int64, "sqlite3_bind_int64") && take(a.column_blob, "sqlite3_column_blob") &&
             take(a.column_bytes, "sqlite3_column_bytes") && take(a.column_int64, "sqlite3_column_int64") &&
             take(a.errmsg, "sqlite3_errmsg") && take(a.errstr, "sqlite3_errstr") &&
             take(a.db_config, "sqlite3_db_config") && take(a.busy_handler, "sqlite3_busy_handler");
}
} // namespace

const api *load() {
  static std::once_flag once;
  // Threads that come meanwhile wait here until complete is settled; a failed load is not tried
  // again.
  std::call_once(once, loadall);
  return complete ? &loaded : nullptr;
}

const api &lib() { return loaded; }

} // namespace sqlitelib
