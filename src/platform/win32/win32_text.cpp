// UTF-8 to UTF-16 and back, and the long form of a path.
#include "platform/win32/win32_text.h"

#include <cwchar>

namespace quillward::win32 {
namespace {

// The plain calls take a path of fewer than MAX_PATH characters; one that
// makes a folder leaves room for an 8.3 name after it.
constexpr DWORD plain_path_limit = MAX_PATH - 12;

bool is_long_form(const wchar_t* text) {
    // "\\?\" or a device's "\\.\": taken as they are.
    return text[0] == L'\\' && text[1] == L'\\' && (text[2] == L'?' || text[2] == L'.') &&
           text[3] == L'\\';
}

}  // namespace

wide_text::wide_text(std::size_t characters)
    : text_(static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, characters * sizeof(wchar_t)))) {}

wide_text::~wide_text() {
    if (text_ != nullptr) HeapFree(GetProcessHeap(), 0, text_);
}

wide_text& wide_text::operator=(wide_text&& other) noexcept {
    if (this != &other) {
        if (text_ != nullptr) HeapFree(GetProcessHeap(), 0, text_);
        text_ = other.text_;
        other.text_ = nullptr;
    }
    return *this;
}

wide_text copy_of(const wchar_t* text) {
    const std::size_t length = std::wcslen(text);
    wide_text copy(length + 1);
    if (copy) std::wmemcpy(copy.get(), text, length + 1);
    return copy;
}

wide_text current_directory() {
    // The length asked for may grow before the copy (another thread
    // changing it): asked again then.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const DWORD size = GetCurrentDirectoryW(0, nullptr);  // with its NUL
        if (size == 0) return {};
        wide_text path(size);
        if (!path) return {};
        const DWORD length = GetCurrentDirectoryW(size, path.get());
        if (length == 0) return {};
        if (length < size) return path;
    }
    return {};
}

wide_path::wide_path(const char* utf8) {
    if (utf8 == nullptr) return;
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, local_, MAX_PATH);
    if (length > 0) {
        settle(local_);
        return;
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return;  // no UTF-8
    length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1, nullptr, 0);
    if (length <= 0) return;
    converted_ = wide_text(static_cast<std::size_t>(length));
    if (!converted_ || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8, -1,
                                           converted_.get(), length) != length)
        return;
    settle(converted_.get());
}

wide_path::wide_path(const wchar_t* text) {
    if (text != nullptr) settle(text);
}

wide_path::~wide_path() = default;

void wide_path::settle(const wchar_t* text) {
    text_ = text;
    if (is_long_form(text)) return;
    // The whole path's length, with its NUL; where it cannot be told, the
    // path goes as it is and the call says what it makes of it.
    const DWORD size = GetFullPathNameW(text, 0, nullptr, nullptr);
    if (size == 0 || size - 1 < plain_path_limit) return;
    // Room before the whole path for the prefix that replaces its start.
    constexpr DWORD room = 8;
    long_form_ = wide_text(size + room);
    const DWORD length =
        long_form_ ? GetFullPathNameW(text, size, long_form_.get() + room, nullptr) : 0;
    if (length == 0 || length >= size) {
        text_ = nullptr;
        return;
    }
    wchar_t* const full = long_form_.get() + room;
    if (is_long_form(full)) {
        text_ = full;
    } else if (full[0] == L'\\' && full[1] == L'\\') {
        // \\server\share\... as \\?\UNC\server\share\...: the two
        // backslashes give way to the eight characters.
        wchar_t* const start = full + 2 - 8;
        for (int i = 0; i < 8; ++i) start[i] = L"\\\\?\\UNC\\"[i];
        text_ = start;
    } else {
        wchar_t* const start = full - 4;
        for (int i = 0; i < 4; ++i) start[i] = L"\\\\?\\"[i];
        text_ = start;
    }
}

bool to_utf8(const wchar_t* name, std::span<char> out) {
    if (out.empty() || out.size() > 0x7FFFFFFF) return false;
    return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, name, -1, out.data(),
                               static_cast<int>(out.size()), nullptr, nullptr) > 0;
}

}  // namespace quillward::win32
