// The platform seam: every operating-system operation Quillward uses, and
// nothing else, split by concern. The tool's subsystems reach the system only
// through these interfaces, and each takes only the ones it uses; the Win32
// backend makes the real calls, the POSIX backend maps them onto Linux, and
// the tests' fake simulates them on a virtual clock.
//
// Members carry the project's own types, never a system's. Each contract says
// what a result means to the caller; where the tool ignores a result, the
// member still reports it so that backends and the fake can be tested.
#pragma once

#include "platform/clock_and_locale.h"
#include "platform/console_device.h"
#include "platform/file_system.h"
#include "platform/game_system.h"
#include "platform/platform_types.h"
#include "platform/process_control.h"
#include "platform/save_folder.h"
#include "platform/worker.h"

namespace quillward {

/// The whole seam: one object per process (or per test), built by the entry,
/// that hands each subsystem the interfaces it uses.
class platform : public process_control,
                 public file_system,
                 public save_folder,
                 public game_system,
                 public clock_and_locale,
                 public console_device,
                 public worker {
public:
    ~platform() override = default;
};

}  // namespace quillward
