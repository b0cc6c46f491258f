// Console output side of the fake platform: the standard handles, a simulated
// screen buffer with Windows' semantics, and a byte sink for WriteFile.
#pragma once

namespace quillward::testing {

struct fake_screen {};

}  // namespace quillward::testing
