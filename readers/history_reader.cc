#include "readers/history_reader.h"

#include "console/console.h"

namespace tb {

MailCalls ReadMailCalls(Console& console, std::string_view, std::string_view, std::string_view,
                        DosDate, bool) {
  console.ProgressMark();
  console.ProgressMark();
  return {};
}

}  // namespace tb
