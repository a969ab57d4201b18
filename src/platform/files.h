// Byte files. Operations the callers do not test end in the failure hook.
// For the power-cut test each operation that changes a file may stop the
// process just before it (KELVRA_TEST_CUTS, see files.cc); unset, nothing.
#pragma once
#include <cstdint>
#include <string>

namespace platform {

constexpr char pathsep = '/';

// An open file descriptor, closed when it goes out of scope.
class filehandle {
public:
  filehandle() = default;
  explicit filehandle(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
  filehandle(filehandle &&o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }
  filehandle &operator=(filehandle &&o) noexcept;
  filehandle(const filehandle &) = delete;
  filehandle &operator=(const filehandle &) = delete;
  ~filehandle();
  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string &path() const { return path_; }
  void close(); // a failed close is a write failure
  int release(); // the descriptor, no longer closed by this handle

private:
  int fd_ = -1;
  std::string path_;
};

struct fileinfo {
  bool exists = false;
  bool isdir = false;
  bool islink = false;
  bool isreg = false;
  int64_t size = 0;
  int64_t mtime_ns = 0; // full modification time, seconds and nanoseconds
  int64_t ctime_ns = 0; // last change of the inode: no one can set it back
  uint64_t dev = 0, ino = 0;
  uint32_t mode = 0; // the permission bits (07777)
};

fileinfo stat_path(const std::string &path);  // follows links
fileinfo lstat_path(const std::string &path); // does not
// Both found, and the same file standing as it stood: the same inode, size,
// modification and change time (a write, a rename or a link changes them).
bool stands_as(const fileinfo &a, const fileinfo &b);

// True when the file opens for reading and is not a directory.
bool can_read(const std::string &path);

filehandle open_read(const std::string &path);   // fails through the hook
filehandle open_append(const std::string &path); // create when missing
// Exclusive create: an empty handle when the name exists already.
filehandle create_new(const std::string &path);
// Every file made here gets the mode the umask allows (0666 & ~umask),
// and while running as root the owner and group of its directory.
// give_to_directory_owner does the same for what was made at path
// otherwise (a directory, a library's file); nothing when not root.
void give_to_directory_owner(const std::string &path);
// For changing bytes in place: read and write, never created or truncated.
filehandle open_update(const std::string &path);

// Reads up to n bytes at the current position; 0 at the end.
size_t read_some(filehandle &f, char *buf, size_t n);
// Reads up to n bytes at offset off.
size_t read_at(filehandle &f, char *buf, size_t n, int64_t off);
// Writes all bytes at offset off; a short or failed write ends in the
// hook (101 for a full disk or size limit).
void write_at(filehandle &f, const std::string &data, int64_t off);
// Writes all bytes in as few calls as the system allows; false on a short
// or failed write.
bool try_write_all(filehandle &f, const char *data, size_t n);
// What stopped a copy: nothing, a read or a write (a full disk, a size limit).
enum class copyfault { none, read, write };
// The rest of in, from its position, appended to out at its position. The
// kernel copies between the two files itself where it can (the bytes never
// pass through this process), else block by block.
copyfault try_copy_rest(filehandle &in, filehandle &out);
int64_t handle_size(filehandle &f);
void truncate_handle(filehandle &f, int64_t size);
// The file's bytes become data where they lie, also on a handle opened to
// append: written over from the start, then cut to length where the file
// was longer. Never cut to nothing first: that costs ext4 the freeing of
// its blocks, and their writing at the close. Failures end in the hook.
void write_over(filehandle &f, const std::string &data);

// A directory opened to be locked; an empty handle when it cannot be.
filehandle open_dir(const std::string &path);
fileinfo handle_info(filehandle &f);
// Advisory lock on the whole file (or directory), held until unlock or
// close.
void lock_exclusive(filehandle &f);
// The same, but false where the file system gives no locks.
bool wait_lock(filehandle &f);
// Takes the lock only when nobody holds it: false at once while another
// holds it. Where the file system gives no locks it is true: nothing can
// be kept apart there, and the caller goes on as without locks.
bool try_lock(filehandle &f);
void unlock(filehandle &f);

// An empty handle when the file does not open for reading (missing, no
// permission); never waits on a FIFO, never ends in the hook. For a look
// at the first bytes of many files: a file of this user's (an unpack's)
// keeps its access time, so the look writes nothing to the disk.
filehandle open_to_peek(const std::string &path);
// Like open_read, but an empty handle when the file does not exist.
filehandle open_read_if_exists(const std::string &path);
// For files that are not ours and may go or be locked away at any time:
// an empty handle when the file cannot be opened for reading, for any
// reason. Reads are announced as sequential.
filehandle try_open_read(const std::string &path);
// A file of ours that others may hold too, opened for appending and created
// when missing; an empty handle when that cannot be done.
filehandle try_open_append(const std::string &path);
// Removes the file; a failure ends in the hook.
void remove_existing(const std::string &path);
// True while path names the open file (not removed, not replaced).
bool names_handle(const std::string &path, filehandle &f);
// Appends data in one write on a handle opened with open_append. A short
// write is taken back when nothing was appended after it, so no broken
// record stays behind; then it ends in the hook like write_at.
void append_whole(filehandle &f, const std::string &data);

// Whether some other open file description may still write to the file of
// a read-only handle: a read lease is granted only when none is open for
// writing. unknown where leases are not available (foreign owner without
// the capability, a file system without leases).
enum class writerstate { none, some, unknown };
writerstate other_writers(filehandle &f);

// For reading and writing in place, never created: an empty handle when
// the file is missing or this process may not write it.
filehandle try_open_update(const std::string &path);
// A write lease on the file of f: while it is held no other open file
// description exists, and an open by anyone else waits in the kernel
// until release_lease (or the system's lease-break time) -- so the file
// can be read and emptied in place without losing what others append.
// busy while another description is open; unknown where leases are not
// available (foreign owner without the capability, a file system without
// leases).
enum class leasestate { held, busy, unknown };
leasestate take_write_lease(filehandle &f);
void release_lease(filehandle &f);

// Appends data to the file (created when missing) in one write, so that
// lines that several processes append at once never interleave; false
// when the file cannot be opened or not every byte was written. Nothing
// ends in the hook: the caller decides what a failure costs.
bool append_once(const std::string &path, const std::string &data);

std::string read_whole(const std::string &path);
// The file's content through one open, where can_read would be true (and,
// with regularonly, only for a regular file); false, and out empty,
// otherwise. A read that fails ends in the hook, as read_whole's.
bool read_if_readable(const std::string &path, std::string &out, bool regularonly = false);
// The same for a file that is not ours: "" where it cannot be opened or
// read (missing, no permission, gone meanwhile).
std::string try_read_whole(const std::string &path);

bool remove_file(const std::string &path); // true when removed
bool same_file(const std::string &a, const std::string &b);
void make_owner_writable(const std::string &path);

// For copies that must never leave a partial file under the real name.
// Like read_some, but false on a read error instead of the hook.
bool try_read_some(filehandle &f, char *buf, size_t n, size_t &got);
// Flushes the written data to the device and closes; false when some of
// it may not be stored.
bool sync_and_close(filehandle &f);
// The file's data flushed to the device; false when some of it may not be
// stored.
bool sync_file(const std::string &path);
// Closes f on a thread of its own, waited for when the process ends: the
// last close of a large file no longer named frees its blocks, which takes
// a while, and the caller goes on meanwhile. Nothing is promised of it.
void close_aside(filehandle f);
// Starts writing len bytes of f from off to the device and returns at
// once: a flush later waits only for what is still unwritten then. Best
// effort: nothing is promised until that flush.
void start_writeback(filehandle &f, int64_t off, int64_t len);
// The same for the whole file at path, so that a sync_file later has
// less to wait for. Best effort: nothing is promised until that flush.
void start_writeback(const std::string &path);
// The directory's entries (names made, renamed or removed in it) flushed
// to the device; false when some of it may not be stored.
bool sync_dir(const std::string &path);
// Closes; false when the system reports a deferred write error.
bool try_close(filehandle &f);
// 0 when renamed; otherwise the error number, for fail_errno.
int rename_error(const std::string &from, const std::string &to);
// The two names swapped in one step: each now names the other's file.
// False where the file system cannot do that (or either is missing).
bool exchange_files(const std::string &a, const std::string &b);
// Whether a rename or link failed only because the two paths lie on
// different file systems.
bool crossdevice(int err);
// Whether a create or link failed because the name is taken.
bool exists_error(int err);
// from renamed to to only where no file is named to (an error for which
// exists_error holds when one is); 0 or the error number.
int rename_new_error(const std::string &from, const std::string &to);
// Whether an operation failed because the file system does not offer it.
bool unsupported(int err);
// A second name to for the file from (a hard link); 0 or the error number.
int link_error(const std::string &from, const std::string &to);
// A symbolic link to that points to target; 0 or the error number.
int symlink_error(const std::string &target, const std::string &to);
// A new file in the directory of path, named prefix and this process's
// number; its path in tmpname. Fails through the hook.
filehandle create_temp_beside(const std::string &path, const std::string &prefix,
                              std::string &tmpname);
// The same, but an empty handle where none can be made.
filehandle try_create_temp_beside(const std::string &path, const std::string &prefix,
                                  std::string &tmpname);
// A new file in the directory of path without a name, which a killed
// process leaves nothing of; an empty handle where the file system cannot
// make one.
filehandle create_unnamed_beside(const std::string &path);
// The data of an unnamed file flushed to the device, the file still open;
// false when some of it may not be stored.
bool sync_open(filehandle &f);
// An unnamed file given a fresh name beside path (prefix, this process's
// number, perhaps a count): a taken name is never touched. 0 and the name
// in tmpname, or the error number.
int name_unnamed(filehandle &f, const std::string &path, const std::string &prefix, std::string &tmpname);
// An unnamed file given the name path, only where no file of that name
// is (an error for which exists_error holds when one is); 0 or the error
// number. It then has that one name and no other.
int link_unnamed(filehandle &f, const std::string &path);
// path, a regular file of this process's owner that no one else has open
// (a write lease is granted), written over with data and cut to its
// length: no reader can see it half-written, for none has it open, and an
// open that comes meanwhile waits in the kernel until it is done. False,
// and perhaps partly written, when it is missing, not this process's own
// (a regular file of its owner, or run as root of its directory's owner,
// with one link: never one a link shares with another file), open
// elsewhere, or leases are not available.
bool rewrite_unopened(const std::string &path, const std::string &data);
// The last resort for a file whose directory takes no new one: the
// existing file (never created) written over with data, then cut to its
// length, so a full disk takes it as well; only a file of this process's
// own, as for rewrite_unopened. A reader
// may see it half-written, so only what must be written at any price
// comes this way. False when it could not be done.
bool rewrite_in_place(const std::string &path, const std::string &data);
// The bytes this process may still write on the file system that holds
// path (a process of root's may use the blocks kept back for root); -1
// when that cannot be told.
int64_t free_bytes(const std::string &path);
// Whether the file system holding path writes the data of a file renamed
// over another before it keeps the rename: ext4 with its journal in
// ordered or journal mode and auto_da_alloc (the defaults), where a power
// cut leaves the old file or the new one with no flush of the new one.
// False where that is not known.
bool rename_keeps_data(const std::string &path);
// Gives to the mode bits, and where allowed the owner and group, of from.
void copy_permissions(const std::string &from, const std::string &to);

} // namespace platform
