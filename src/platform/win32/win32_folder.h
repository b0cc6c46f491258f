// The tool's folder at start: Windows (and Wine) cannot make a folder whose
// path has MAX_PATH characters or more the working directory, and then start
// the process elsewhere (Wine in C:\windows), away from the save it is in.
#pragma once

namespace quillward::win32 {

/// When the executable's folder has a path too long to have been made the
/// working directory and is not the working directory, makes it so: by its
/// own path where the system takes long paths, else by its short (8.3) path
/// where the volume keeps short names. Changes nothing otherwise.
void enter_tool_folder();

}  // namespace quillward::win32
