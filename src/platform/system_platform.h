// The real backend of the system the tool was built for.
#pragma once

#include "platform/platform.h"

namespace quillward {

/// The process's one real platform object.
platform& system_platform();

}  // namespace quillward
