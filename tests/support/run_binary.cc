// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace tb::testing {

RunResult RunBinary(const std::string& binary, const RunOptions& options) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec, so that a child started at the same time by another thread does not keep
  // this child's pipes open (dup2 below clears the flag on the child's own 1 and 2).
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  std::vector<std::string> env_strings;
  for (const auto& [k, v] : options.env) env_strings.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = {binary};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (auto& s : args) argv.push_back(s.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    setsid();  // no controlling terminal, and standard error a pipe: the plain console
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    // The signals the run ends on start at their defaults, whatever the tests were run under,
    // unless the test starts the run with some of them ignored (as nohup does).
    for (int s : {SIGHUP, SIGTERM}) signal(s, SIG_DFL);
    for (int s : options.ignored_signals) signal(s, SIG_IGN);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (options.on_start) options.on_start(static_cast<int>(pid));
  RunResult result;
  struct pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_count = 2;
  char buffer[4096];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      } else {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TempDir::TempDir() {
  const char* base = std::getenv("TEST_TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tallybox-test-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; open them up before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void MakeDirs(const std::string& path) {
  std::filesystem::create_directories(path);
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

namespace {

// Where the console's last line starts, when it is a diagnostic line ended by "\n" (or "\r\n"
// on a terminal).
std::size_t DiagnosticStart(const std::string& console) {
  if (!console.ends_with("\n")) return std::string::npos;
  const std::size_t previous = console.rfind('\n', console.size() - 2);
  const std::size_t start = previous == std::string::npos ? 0 : previous + 1;
  return console.compare(start, 10, "tallybox: ") == 0 ? start : std::string::npos;
}

}  // namespace

std::string DiagnosticOf(const std::string& console) {
  const std::size_t start = DiagnosticStart(console);
  if (start == std::string::npos) return {};
  std::string line = console.substr(start, console.size() - 1 - start);
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

std::string WithoutDiagnostic(const std::string& console) {
  const std::size_t start = DiagnosticStart(console);
  return start == std::string::npos ? console + "<no diagnostic line>" : console.substr(0, start);
}

}  // namespace tb::testing
