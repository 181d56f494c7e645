// SPDX-License-Identifier: GPL-3.0-or-later
// Runs a real binary for end-to-end tests: arguments, environment, working directory, and
// what it wrote to standard output and standard error, and its exit code.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tb::testing {

struct RunResult {
  int exit_code = -1;  // the exit code, or 128 + signal when killed
  std::string out;     // standard output
  std::string err;     // standard error
};

struct RunOptions {
  std::vector<std::string> args;
  // The whole environment of the child (nothing is inherited), so every test says what it sets.
  std::map<std::string, std::string> env;
  std::string cwd;
  // Called in the parent right after the child started, with its process id (to signal it).
  std::function<void(int pid)> on_start = nullptr;
  // Signals the child starts with ignored (SIGHUP for a run under nohup).
  std::vector<int> ignored_signals = {};
};

RunResult RunBinary(const std::string& binary, const RunOptions& options);

// A failed run's console ends in one diagnostic line of its own, "tallybox: ...". The line,
// without its line end; empty when the console does not end in one.
std::string DiagnosticOf(const std::string& console);
// What the console held before that line (every byte a run wrote before it); the console with
// "<no diagnostic line>" appended when it does not end in one, so that no comparison passes.
std::string WithoutDiagnostic(const std::string& console);

// A fresh, empty directory under the test temporary directory; removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);
// Replaces every `from` in `text` by `to`.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to);
// Makes the directory and its parents.
void MakeDirs(const std::string& path);

}  // namespace tb::testing
