// Paths built as text on the stack: a folder joined to a name, and the
// numbered names of a series ("x", "x_2", "x_3").
#pragma once

#include <span>

namespace quillward {

/// folder + separator + file into `out`; false when it does not fit.
bool join_path(const char* folder, char separator, const char* file, std::span<char> out);

/// `base` for the first of a numbered series of names, then `base`, the
/// separator and the number: "x", "x_2", "x_3", ...
void numbered_name(const char* base, char separator, int number, std::span<char> out);

}  // namespace quillward
