#include "platform/version_resource.h"

namespace orva::platform {

bool modules_have_version_resource() { return false; }

bool read_version_resource(const std::string&, std::uint32_t&, std::uint32_t&) { return false; }

}  // namespace orva::platform
