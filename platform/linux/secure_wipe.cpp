#include "platform/secure_wipe.h"

#include <string.h>

namespace orva::platform {

void secure_wipe(void* data, std::size_t size) {
  if (data != nullptr && size > 0) explicit_bzero(data, size);
}

}  // namespace orva::platform
