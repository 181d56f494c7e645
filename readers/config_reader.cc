#include "readers/config_reader.h"

#include "console/console.h"

namespace tb {

RaConfig DecodeConfig(std::span<const std::uint8_t, kConfigRecordSize>) { return {}; }

RaConfig ReadConfig(Console&, std::string_view, bool) { return {}; }

}  // namespace tb
