#include "readers/callers_reader.h"

#include "console/console.h"

namespace tb {

CallerList ReadCallers(Console& console, const RaConfig&, bool) {
  console.ProgressMark();
  return {};
}

}  // namespace tb
