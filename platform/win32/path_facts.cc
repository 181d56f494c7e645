// SPDX-License-Identifier: GPL-3.0-or-later
// What the host says of a failed path on a Windows host: as on POSIX, from the file system's
// own answers. A drive letter is a real drive there, so no drive is unmapped.
#include "platform/path_facts.h"

#include <filesystem>
#include <system_error>

#include "platform/file_system.h"
#include "platform/win32/host.h"

namespace tb {

PathFacts LookAtPath(std::string_view path_text, PathUse use) {
  PathFacts facts;
  const HostPathResult host = ResolveHostPath(path_text);
  facts.host_path = host.path;
  const std::filesystem::path at(host.path.empty() ? std::wstring(L".")
                                                   : win32::WidePath(host.path));
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(at, error);
  if (error) {
    facts.reason = error.message();
    return facts;
  }
  if (use == PathUse::kWriteDirectory) {
    if (!std::filesystem::is_directory(status))
      facts.reason = std::make_error_code(std::errc::not_a_directory).message();
    return facts;
  }
  if (std::filesystem::is_directory(status)) {
    facts.reason = std::make_error_code(std::errc::is_a_directory).message();
  } else if (!std::filesystem::is_regular_file(status)) {
    facts.reason = "not a regular file";
  } else {
    const std::uintmax_t size = std::filesystem::file_size(at, error);
    if (!error) facts.size = static_cast<std::int64_t>(size);
  }
  return facts;
}

}  // namespace tb
