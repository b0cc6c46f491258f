// Whether another process holds a file open for writing, as Linux shows it
// in /proc: the process's open descriptors and the access mode of each.
#pragma once

#include <sys/types.h>

#include "platform/platform.h"

namespace quillward::posix {

/// Whether process `pid` holds the file named `path` now open for writing
/// (write-only or read-write), by its descriptors in /proc/<pid>/fd: a
/// descriptor is of that file when it leads to the same device and inode,
/// so a file removed or replaced since it was opened is another file.
/// `not_writing` when no descriptor of it is open for writing, or no file is
/// called `path`; `unknown` when the process's descriptors cannot be seen
/// (no such process here, another user's, /proc mounted with hidepid, no
/// /proc) or `path` cannot be examined. Opens nothing of `path` and nothing
/// of the process's files; allocates nothing.
platform::writer_state process_writes(pid_t pid, const char* path);

}  // namespace quillward::posix
