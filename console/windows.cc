#include "console/windows.h"

#include "console/console.h"

namespace tb {

void OpenTitleWindow(Console&) {}
void OpenCreditsWindow(Console&, std::string_view) {}
void OpenProgressWindow(Console&, std::string_view) {}
void CloseWindows(Console&) {}

}  // namespace tb
