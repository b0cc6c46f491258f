#include "platform/system_platform.h"

#include <cstdlib>

namespace quillward {
namespace {
class stub_platform;
}
platform& system_platform() { std::abort(); }
}  // namespace quillward
