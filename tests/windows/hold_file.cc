// SPDX-License-Identifier: GPL-3.0-or-later
// hold_file: holds a file the way another Windows program would while a Tallybox run reads or
// replaces it, for tools/cross.sh under wine.
//
//   hold_file lock PATH    opened sharing everything, then locked whole (LockFileEx), as the
//                          mailer locks a history file it is writing
//   hold_file deny PATH    opened for reading and writing, sharing nothing
//   hold_file write PATH   opened for reading and writing, sharing reading only, as a mailer
//                          holds the history file it appends to
//   hold_file view PATH    opened for reading, sharing reading only (no delete-sharing), as
//                          DOSBox or the board holds a display file it is showing
//   hold_file view PATH --until-temporary
//                          the same, letting go 200 ms after a run's temporary PATH.*.tmp
//                          appears: a report held while the run comes to replace it
//
// It prints "held" on standard output once the file is held, and ends when its standard input
// ends.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::wstring Widen(const char* text) {
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), n);
  return wide;
}

int Fail(const char* what) {
  std::fprintf(stderr, "hold_file: %s failed (error %lu)\n", what, ::GetLastError());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool until_temporary = argc == 4 && std::strcmp(argv[3], "--until-temporary") == 0;
  if (argc != 3 && !until_temporary) {
    std::fputs("usage: hold_file lock|deny|write|view PATH [--until-temporary]\n", stderr);
    return 2;
  }
  const std::string mode = argv[1];
  DWORD access = GENERIC_READ | GENERIC_WRITE;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  if (mode == "deny") {
    share = 0;
  } else if (mode == "write") {
    share = FILE_SHARE_READ;
  } else if (mode == "view") {
    access = GENERIC_READ;
    share = FILE_SHARE_READ;
  } else if (mode != "lock") {
    std::fputs("hold_file: the mode is lock, deny, write or view\n", stderr);
    return 2;
  }
  const HANDLE file = ::CreateFileW(Widen(argv[2]).c_str(), access, share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return Fail("CreateFileW");
  OVERLAPPED whole{};
  if (mode == "lock" && !::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                                      MAXDWORD, MAXDWORD, &whole))
    return Fail("LockFileEx");
  std::puts("held");
  std::fflush(stdout);
  if (until_temporary) {
    const std::wstring pattern = Widen(argv[2]) + L".*.tmp";
    WIN32_FIND_DATAW found;
    HANDLE search;
    while ((search = ::FindFirstFileW(pattern.c_str(), &found)) == INVALID_HANDLE_VALUE)
      ::Sleep(10);
    ::FindClose(search);
    ::Sleep(200);
    ::CloseHandle(file);
  }
  // Until standard input ends: the script that started it closes it when the run is over.
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  char byte;
  DWORD got = 0;
  while (::ReadFile(input, &byte, 1, &got, nullptr) && got != 0) {
  }
  if (!until_temporary) ::CloseHandle(file);
  return 0;
}
