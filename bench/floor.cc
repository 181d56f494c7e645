// SPDX-License-Identifier: GPL-3.0-or-later
// bench_floor: the least that a run of tallybox must do on the disk, and nothing else: it reads
// the given input files through (as `cat` does), then replaces report files of the given sizes
// in one or more folders as durably as the run's commit does, with the same sequence of calls:
//
//   - each folder's lock file opened and locked;
//   - each new file created under a fresh temporary name (exclusively) and written in writes
//     of 4096 bytes;
//   - the new files synced at once (one thread each, as the run syncs its files);
//   - the old file, where there is one, kept under a second name (a hard link), the new one
//     renamed over the name;
//   - each folder synced and then its kept copies removed, the folders at once.
//
// So its time beside `tallybox x` is the part of a run that no code of the run's own can save
// while the run keeps its promises: reading every input byte, and the syncs, links, renames and
// removals that make the new report files durable, all or none.
//
//   bench_floor FOLDER NAME=BYTES... [FOLDER NAME=BYTES...] [-- INPUT...]
//
// A folder is given with a slash in it (./NAME for one in the working directory).
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_floor: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

struct Target {
  std::size_t folder = 0;  // index in the folders
  std::string name;
  std::size_t bytes = 0;
  std::string temp;
  std::string kept;
  int fd = -1;
};

void ReadThrough(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(path);
  static char buffer[128 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(path);
    if (got == 0) break;
  }
  ::close(fd);
}

// Runs work(0) here and work(1..count-1) on threads of their own, and waits for all.
template <typename Work>
void AtOnce(std::size_t count, const Work& work) {
  std::vector<std::thread> others;
  for (std::size_t i = 1; i < count; ++i) others.emplace_back([&work, i] { work(i); });
  if (count > 0) work(0);
  for (std::thread& other : others) other.join();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> folder_paths;
  std::vector<Target> targets;
  int arg = 1;
  for (; arg < argc && std::strcmp(argv[arg], "--") != 0; ++arg) {
    // A name has no slash; a folder is given with one (./NAME for one here).
    const char* equals = std::strchr(argv[arg], '=');
    if (equals == nullptr || std::strchr(argv[arg], '/') != nullptr) {
      folder_paths.emplace_back(argv[arg]);
      continue;
    }
    if (folder_paths.empty()) break;
    Target target;
    target.folder = folder_paths.size() - 1;
    target.name.assign(argv[arg], static_cast<std::size_t>(equals - argv[arg]));
    target.bytes = std::strtoull(equals + 1, nullptr, 10);
    targets.push_back(target);
  }
  if (targets.empty()) {
    std::fputs("usage: bench_floor FOLDER NAME=BYTES... [FOLDER NAME=BYTES...] [-- INPUT...]\n",
               stderr);
    return 2;
  }
  if (arg < argc) ++arg;
  for (; arg < argc; ++arg) ReadThrough(argv[arg]);

  std::vector<int> folders, locks;
  for (const std::string& path : folder_paths) {
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) Fail(path);
    const int lock = ::openat(folder, "FLOOR.LCK", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0) Fail(path + ": the lock file");
    folders.push_back(folder);
    locks.push_back(lock);
  }

  const std::string page(4096, 'x');
  const std::string token = std::to_string(::getpid());
  for (Target& target : targets) {
    target.temp = target.name + "." + token + ".tmp";
    target.fd = ::openat(folders[target.folder], target.temp.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (target.fd < 0) Fail(target.temp);
    for (std::size_t left = target.bytes; left > 0;) {
      const std::size_t piece = left < page.size() ? left : page.size();
      if (::write(target.fd, page.data(), piece) != static_cast<ssize_t>(piece)) Fail(target.temp);
      left -= piece;
    }
  }
  AtOnce(targets.size(), [&targets](std::size_t i) { ::fsync(targets[i].fd); });
  for (Target& target : targets) {
    const int folder = folders[target.folder];
    if (::close(target.fd) != 0) Fail(target.temp);
    target.kept = target.name + "." + token + ".old";
    if (::linkat(folder, target.name.c_str(), folder, target.kept.c_str(), 0) != 0) {
      if (errno != ENOENT) Fail(target.name);
      target.kept.clear();
    }
    if (::renameat(folder, target.temp.c_str(), folder, target.name.c_str()) != 0)
      Fail(target.name);
  }
  AtOnce(folders.size(), [&](std::size_t f) {
    ::fsync(folders[f]);
    for (const Target& target : targets)
      if (target.folder == f && !target.kept.empty())
        ::unlinkat(folders[f], target.kept.c_str(), 0);
  });
  for (const int lock : locks) ::close(lock);
  for (const int folder : folders) ::close(folder);
  return 0;
}
