// File and directory operations on path strings. The current directory is
// process state that several of them change.
#pragma once
#include <string>

void changedir(const std::string &path);
std::string parentdir(const std::string &path);
bool removedir(const std::string &path); // true when the removal failed
std::string leavedir(const std::string &path);
void forcedelete(const std::string &path);
void deletefiles(const std::string &dir);
bool firstsubdir(const std::string &dir, std::string &name);
void removetree(const std::string &dir);
void mkdir(const std::string &path);
// Copies and moves carry the file's descript.ion line along.
void copy(const std::string &src, const std::string &dst);
void copy2(const std::string &src, const std::string &dst);
void move(const std::string &src, const std::string &dst);
