// SPDX-License-Identifier: GPL-3.0-or-later
// fault_fs: a small FUSE file system for tests that need a failing disk. It shows a backing
// directory at a mount point, passing every operation through, except for the faults it is
// told to make:
//
//   fault_fs [OPTIONS] BACKING_DIR MOUNT_POINT
//
//   --eio-file=NAME      reads of the file NAME (a name in any directory of the mount, matched
//                        exactly) fail with EIO from --eio-offset on
//   --eio-offset=BYTES   where those reads start to fail (default 0). The kernel reads a file
//                        in requests of up to 128 KiB; a request that reaches the offset fails
//                        whole, so bytes a little before it may fail too. Bytes wholly before
//                        the request that reaches it read as they are.
//   --no-link            link(2) fails with EPERM everywhere on the mount, as on a file
//                        system without hard links (rename still works)
//   --stat-fail=NAME     looking up the file NAME (in any directory of the mount, matched
//                        exactly) fails with --fail-errno: its stat, and every open of it
//   --list-fail=PATH     listing the directory PATH of the mount ("/" for its root) fails
//                        with --fail-errno
//   --fail-errno=N       the errno of those failures (default EIO)
//
// It stays in the foreground until unmounted (fusermount3 -u MOUNT_POINT) or sent SIGTERM or
// SIGINT, which unmount it. Nothing is cached by the kernel between opens and no attribute is
// cached, so a file changed in BACKING_DIR is seen at once through the mount. Needs /dev/fuse
// and fusermount3 (Debian: fuse3); built only where libfuse3 is found.
#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Options {
  std::string backing;
  std::string eio_file;
  off_t eio_offset = 0;
  bool no_link = false;
  std::string stat_fail;
  std::string list_fail;
  int fail_errno = EIO;
};

Options g_options;

std::string Backing(const char* path) {
  return g_options.backing + path;
}

int Errno() {
  return -errno;
}

bool NameIs(const char* path, const std::string& name) {
  if (name.empty()) return false;
  const char* slash = std::strrchr(path, '/');
  return name == (slash ? slash + 1 : path);
}

bool FailsRead(const char* path) {
  return NameIs(path, g_options.eio_file);
}

void* Init(fuse_conn_info*, fuse_config* config) {
  config->use_ino = 1;
  config->entry_timeout = 0;
  config->attr_timeout = 0;
  config->negative_timeout = 0;
  config->kernel_cache = 0;
  config->hard_remove = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (NameIs(path, g_options.stat_fail)) return -g_options.fail_errno;
  const int result =
      fi ? ::fstat(static_cast<int>(fi->fh), st) : ::lstat(Backing(path).c_str(), st);
  return result == 0 ? 0 : Errno();
}

int Access(const char* path, int mask) {
  return ::access(Backing(path).c_str(), mask) == 0 ? 0 : Errno();
}

int ReadLink(const char* path, char* buffer, size_t size) {
  const ssize_t n = ::readlink(Backing(path).c_str(), buffer, size - 1);
  if (n < 0) return Errno();
  buffer[n] = '\0';
  return 0;
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*,
            fuse_readdir_flags) {
  if (!g_options.list_fail.empty() && g_options.list_fail == path) return -g_options.fail_errno;
  DIR* dir = ::opendir(Backing(path).c_str());
  if (!dir) return Errno();
  while (const dirent* entry = ::readdir(dir)) {
    struct stat st {};
    st.st_ino = entry->d_ino;
    st.st_mode = static_cast<mode_t>(entry->d_type) << 12;
    if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0))) break;
  }
  ::closedir(dir);
  return 0;
}

int MkDir(const char* path, mode_t mode) {
  return ::mkdir(Backing(path).c_str(), mode) == 0 ? 0 : Errno();
}
int Unlink(const char* path) {
  return ::unlink(Backing(path).c_str()) == 0 ? 0 : Errno();
}
int RmDir(const char* path) {
  return ::rmdir(Backing(path).c_str()) == 0 ? 0 : Errno();
}
int SymLink(const char* target, const char* path) {
  return ::symlink(target, Backing(path).c_str()) == 0 ? 0 : Errno();
}

int Rename(const char* from, const char* to, unsigned int flags) {
  if (flags != 0) return -EINVAL;
  return ::rename(Backing(from).c_str(), Backing(to).c_str()) == 0 ? 0 : Errno();
}

int Link(const char* from, const char* to) {
  if (g_options.no_link) return -EPERM;
  return ::link(Backing(from).c_str(), Backing(to).c_str()) == 0 ? 0 : Errno();
}

int ChMod(const char* path, mode_t mode, fuse_file_info* fi) {
  const int result =
      fi ? ::fchmod(static_cast<int>(fi->fh), mode) : ::chmod(Backing(path).c_str(), mode);
  return result == 0 ? 0 : Errno();
}

int ChOwn(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  const int result =
      fi ? ::fchown(static_cast<int>(fi->fh), uid, gid) : ::lchown(Backing(path).c_str(), uid, gid);
  return result == 0 ? 0 : Errno();
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  const int result =
      fi ? ::ftruncate(static_cast<int>(fi->fh), size) : ::truncate(Backing(path).c_str(), size);
  return result == 0 ? 0 : Errno();
}

int UTimeNs(const char* path, const struct timespec times[2], fuse_file_info* fi) {
  const int result = fi ? ::futimens(static_cast<int>(fi->fh), times)
                        : ::utimensat(AT_FDCWD, Backing(path).c_str(), times, AT_SYMLINK_NOFOLLOW);
  return result == 0 ? 0 : Errno();
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  const int fd = ::open(Backing(path).c_str(), fi->flags, mode);
  if (fd < 0) return Errno();
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  const int fd = ::open(Backing(path).c_str(), fi->flags);
  if (fd < 0) return Errno();
  fi->fh = static_cast<uint64_t>(fd);
  return 0;
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (FailsRead(path) && offset + static_cast<off_t>(size) > g_options.eio_offset) return -EIO;
  const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
  return n < 0 ? Errno() : static_cast<int>(n);
}

int Write(const char*, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  const ssize_t n = ::pwrite(static_cast<int>(fi->fh), buffer, size, offset);
  return n < 0 ? Errno() : static_cast<int>(n);
}

int StatFs(const char* path, struct statvfs* st) {
  return ::statvfs(Backing(path).c_str(), st) == 0 ? 0 : Errno();
}

int Flush(const char*, fuse_file_info* fi) {
  // Called at every close of a descriptor; a duplicate's close reports the outcome.
  const int copy = ::dup(static_cast<int>(fi->fh));
  if (copy < 0) return Errno();
  return ::close(copy) == 0 ? 0 : Errno();
}

int Release(const char*, fuse_file_info* fi) {
  ::close(static_cast<int>(fi->fh));
  return 0;
}

int FSync(const char*, int data_only, fuse_file_info* fi) {
  const int fd = static_cast<int>(fi->fh);
  const int result = data_only ? ::fdatasync(fd) : ::fsync(fd);
  return result == 0 ? 0 : Errno();
}

int FSyncDir(const char* path, int, fuse_file_info*) {
  const int fd = ::open(Backing(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return Errno();
  const int result = ::fsync(fd) == 0 ? 0 : Errno();
  ::close(fd);
  return result;
}

int Flock(const char*, fuse_file_info* fi, int operation) {
  return ::flock(static_cast<int>(fi->fh), operation) == 0 ? 0 : Errno();
}

bool TakeOption(const char* arg, const char* name, std::string& value) {
  const std::size_t length = std::strlen(name);
  if (std::strncmp(arg, name, length) != 0 || arg[length] != '=') return false;
  value = arg + length + 1;
  return true;
}

[[noreturn]] void Usage() {
  std::fputs(
      "usage: fault_fs [--eio-file=NAME] [--eio-offset=BYTES] [--no-link] [--stat-fail=NAME] "
      "[--list-fail=PATH] [--fail-errno=N] BACKING_DIR MOUNT_POINT\n",
      stderr);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> places;
  for (int i = 1; i < argc; ++i) {
    std::string value;
    if (TakeOption(argv[i], "--eio-file", value)) {
      g_options.eio_file = value;
    } else if (TakeOption(argv[i], "--eio-offset", value)) {
      char* end = nullptr;
      g_options.eio_offset = static_cast<off_t>(std::strtoll(value.c_str(), &end, 10));
      if (end == value.c_str() || *end != '\0' || g_options.eio_offset < 0) Usage();
    } else if (TakeOption(argv[i], "--stat-fail", value)) {
      g_options.stat_fail = value;
    } else if (TakeOption(argv[i], "--list-fail", value)) {
      g_options.list_fail = value;
    } else if (TakeOption(argv[i], "--fail-errno", value)) {
      char* end = nullptr;
      g_options.fail_errno = static_cast<int>(std::strtol(value.c_str(), &end, 10));
      if (end == value.c_str() || *end != '\0' || g_options.fail_errno <= 0) Usage();
    } else if (std::strcmp(argv[i], "--no-link") == 0) {
      g_options.no_link = true;
    } else if (argv[i][0] == '-') {
      Usage();
    } else {
      places.emplace_back(argv[i]);
    }
  }
  if (places.size() != 2) Usage();
  char* real = ::realpath(places[0].c_str(), nullptr);
  if (!real) {
    std::perror("fault_fs: backing directory");
    return 2;
  }
  g_options.backing = real;
  std::free(real);

  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.access = Access;
  ops.readlink = ReadLink;
  ops.readdir = ReadDir;
  ops.mkdir = MkDir;
  ops.unlink = Unlink;
  ops.rmdir = RmDir;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChMod;
  ops.chown = ChOwn;
  ops.truncate = Truncate;
  ops.utimens = UTimeNs;
  ops.create = Create;
  ops.open = Open;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = FSync;
  ops.fsyncdir = FSyncDir;
  ops.flock = Flock;

  // Foreground, one thread: the faults come in the order the kernel asks.
  std::vector<std::string> fuse_args = {argv[0], "-f", "-s", "-o", "fsname=fault_fs", places[1]};
  std::vector<char*> fuse_argv;
  for (std::string& arg : fuse_args) fuse_argv.push_back(arg.data());
  return fuse_main(static_cast<int>(fuse_argv.size()), fuse_argv.data(), &ops, nullptr);
}
