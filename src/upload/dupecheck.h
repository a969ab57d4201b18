// Uploads the board has already (dupecheck=): an upload is checked like
// any other first; a clean one that duplicates a file of the board, by
// content or by name, gets the verdict "dupe" instead of passing.
#pragma once
#include "upload/upload.h"
#include "upload/verdict.h"

// The upload's bytes as received, hashed before any step may change them.
// Nothing when dupecheck is off.
void hashreceived(uploadfile &f);
// For a clean upload after its check, before any move: whether it
// duplicates a file of the board (f.dupe), and then the verdict "dupe".
// One that does not is filed in the index in the same turn, so of two runs
// with the same new file one passes and the other finds it. A check that
// cannot be made costs a line, never the upload's verdict.
verdict judgedupe(uploadfile &f);
// A passed upload that was moved after it was filed: its entry follows it.
void refilepassed(const uploadfile &f);
// Where the board has the file a duplicate duplicates: area/name.
std::string dupewhere(const dupefile &d);
