// Looking for a top-level X11 window by its title, as FindWindowA does among a
// desktop's windows, and for the process that made it. One connection is kept for the run; a lost
// connection is made again at the next lookup.
#pragma once

#include <memory>

namespace quillward::posix {

class x11_windows {
public:
    x11_windows();
    ~x11_windows();
    x11_windows(const x11_windows&) = delete;
    x11_windows& operator=(const x11_windows&) = delete;

    /// True while a top-level window whose title (its UTF-8 _NET_WM_NAME, or
    /// else WM_NAME) equals `title` without regard to the case of ASCII
    /// letters exists, mapped or not, and whether or not a window manager has
    /// put it into a frame, and whose WM_CLASS names no file manager (which
    /// titles its window after the folder it shows). False when no display
    /// can be reached or the connection is lost during the lookup (it is then
    /// opened anew once).
    bool find(const char* title);

    /// The process id that the window `find` finds carries in its
    /// _NET_WM_PID, which the program that made it sets (its toolkit, or
    /// Wine); 0 when no such window exists, it carries none, or its
    /// WM_CLIENT_MACHINE names another host than this one (the id then means
    /// another machine's process).
    long owner_process(const char* title);

    /// As `owner_process`, of the window the last `find` found, without
    /// looking for it again.
    long found_owner();

private:
    struct connection;
    std::unique_ptr<connection> connection_;
};

/// Whole-text comparison as FindWindowA makes it for an ASCII title: equal
/// lengths, and letters compared without case. Bytes outside ASCII must match
/// exactly.
bool titles_match(const char* wanted, const unsigned char* title, unsigned long length);

}  // namespace quillward::posix
