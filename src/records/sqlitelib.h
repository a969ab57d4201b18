// SQLite, which keeps the index of the board's files, loaded the first
// time the index is opened: most runs never open it (no duplicate check),
// and loading the library at every start of the program cost each upload
// about half a millisecond.
#pragma once
#include <sqlite3.h>

namespace sqlitelib {

// The functions the index uses, as the library declares them.
struct api {
  decltype(&::sqlite3_open_v2) open_v2;
  decltype(&::sqlite3_close_v2) close_v2;
  decltype(&::sqlite3_busy_timeout) busy_timeout;
  decltype(&::sqlite3_exec) exec;
  decltype(&::sqlite3_prepare_v2) prepare_v2;
  decltype(&::sqlite3_step) step;
  decltype(&::sqlite3_reset) reset;
  decltype(&::sqlite3_finalize) finalize;
  decltype(&::sqlite3_bind_text) bind_text;
  decltype(&::sqlite3_bind_blob) bind_blob;
  decltype(&::sqlite3_bind_int64) bind_int64;
  decltype(&::sqlite3_column_blob) column_blob;
  decltype(&::sqlite3_column_bytes) column_bytes;
  decltype(&::sqlite3_column_int64) column_int64;
  decltype(&::sqlite3_errmsg) errmsg;
  decltype(&::sqlite3_errstr) errstr;
  decltype(&::sqlite3_db_config) db_config;
  decltype(&::sqlite3_busy_handler) busy_handler;
};

// The library's functions, loaded on the first call; null when the
// library (libsqlite3.so.0) or one of them cannot be loaded.
const api *load();
// The same once load() has given them.
const api &lib();

} // namespace sqlitelib
