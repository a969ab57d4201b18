// The verdict log: one line for every file an upload run judged, so the
// SysOp can look back at what became of each upload.
#pragma once
#include "upload/upload.h"

#include <cstdint>
#include <string>
#include <vector>

// Appends, when verdictlog= names a log, the line: the local date and time
// (ISO 8601), node, user, the name as received, size in bytes, identified
// format ("unknown" for none), verdict, the file's final path and what the
// virus scanner reported (foundtext; empty for nothing), separated by
// tabs, in one write. A field's tab, line end, other control byte or
// backslash is written as a backslash escape, so every line stays one
// line. A log that cannot be written costs one warning line, never the
// verdict.
void logverdict(const uploadfile &f, const std::string &verdict);
// The line of a file the re-scan found a virus in: node "rescan", the
// format "unknown", the verdict "virus".
void logrescan(const std::string &uploader, const std::string &name, int64_t size, const std::string &path,
               const std::vector<std::string> &found);
// The fields of a line of the log, their escapes undone.
std::vector<std::string> logline(const std::string &line);
// The field as it stands in a line of the log.
std::string logfield(const std::string &value);
