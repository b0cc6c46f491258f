// Console input side of the fake platform: scripted input records, the
// control handler and control events from another thread, MapVirtualKeyA.
#pragma once

namespace quillward::testing {

struct fake_input {};

}  // namespace quillward::testing
