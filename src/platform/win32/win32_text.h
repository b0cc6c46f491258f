// The tool's text and the system's: paths and names are UTF-8 inside the
// tool and UTF-16 in every call of the system's, converted here, so that a
// name in any language is reached whatever the ANSI code page, and so are
// paths longer than MAX_PATH.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace quillward::win32 {

/// The most UTF-8 bytes a name of the file system's takes, with its NUL:
/// 255 UTF-16 units, each of three bytes at most (a pair of units, four).
inline constexpr std::size_t longest_name_bytes = 255 * 3 + 1;

/// UTF-16 text of the system's on the process heap, for paths of any length
/// (a static array that long would be stored in the executable). Empty when
/// it could not be had.
class wide_text {
public:
    wide_text() = default;
    explicit wide_text(std::size_t characters);
    ~wide_text();
    wide_text(wide_text&& other) noexcept : text_(other.text_) { other.text_ = nullptr; }
    wide_text& operator=(wide_text&& other) noexcept;
    wide_text(const wide_text&) = delete;
    wide_text& operator=(const wide_text&) = delete;

    wchar_t* get() const { return text_; }
    explicit operator bool() const { return text_ != nullptr; }

private:
    wchar_t* text_ = nullptr;
};

/// A copy of `text` on the heap; empty when it could not be had.
wide_text copy_of(const wchar_t* text);

/// The working directory's whole path (GetCurrentDirectoryW, whatever its
/// length); empty when it cannot be told.
wide_text current_directory();

/// A path as a wide call takes it. A path whose whole form would be too long
/// for the plain calls (MAX_PATH, and 12 fewer for a folder) is made
/// absolute against the working directory and given the `\\?\` prefix
/// (`\\?\UNC\` for a share), under which the system takes 32,767
/// characters; GetFullPathNameW has then done the normalizing the prefix
/// turns off. Any other path stays as it was given, relative ones resolved
/// by the system through the working directory, and costs no allocation.
class wide_path {
public:
    /// The tool's UTF-8 path.
    explicit wide_path(const char* utf8);
    /// A path already in UTF-16, which must outlive this object.
    explicit wide_path(const wchar_t* text);
    ~wide_path();
    wide_path(const wide_path&) = delete;
    wide_path& operator=(const wide_path&) = delete;

    /// Null when the text is no UTF-8 or the path fits no form: such a path
    /// names nothing, and a call given it fails as for a missing file.
    const wchar_t* get() const { return text_; }

private:
    void settle(const wchar_t* text);

    wchar_t local_[MAX_PATH];
    wide_text converted_;  ///< a UTF-8 path too long for `local_`
    wide_text long_form_;  ///< the `\\?\` form
    const wchar_t* text_ = nullptr;
};

/// A name (or path) the system gave, in UTF-8 into `out` with its NUL; false
/// when it does not fit, or is no text (half of a UTF-16 pair alone, which
/// no UTF-8 can spell and which the tool could not name again).
bool to_utf8(const wchar_t* name, std::span<char> out);

/// A FILETIME (100 ns ticks since 1601) as nanoseconds since 1970, wrapping
/// outside some 292 years of 1970: a value only ever told apart.
inline std::int64_t nanoseconds_since_1970(const FILETIME& time) {
    constexpr std::uint64_t ticks_1601_to_1970 = 116'444'736'000'000'000;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    return static_cast<std::int64_t>((ticks - ticks_1601_to_1970) * 100);
}

}  // namespace quillward::win32
