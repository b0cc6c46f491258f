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

    /// The process that made a window.
    struct owner {
        long pid = 0;  ///< 0: none known
        /// `pid` is only the window's own word, its _NET_WM_PID, which the
        /// program that made it sets (its toolkit, or Wine) as it likes.
        bool unchecked = false;
    };

    /// The process that made the window `find` finds: the process of its
    /// client connection as the X server knows it (the X-Resource
    /// extension's client id), where the server tells it and is found to
    /// tell the ids of this process-id namespace (it names this process
    /// rightly); else, unchecked, the id the window carries in its
    /// _NET_WM_PID, unless its WM_CLIENT_MACHINE names another host (the id
    /// then means another machine's process). None when no such window
    /// exists or neither says.
    owner owner_process(const char* title);

    /// As `owner_process`, of the window the last `find` found, without
    /// looking for it again. With `afresh`, asked of the server again rather
    /// than remembered.
    owner found_owner(bool afresh = false);

    /// False when the last `find` could reach no X display (none named, or
    /// none answering): there was no list of windows to look in.
    bool display_reached() const { return display_reached_; }

private:
    struct connection;
    std::unique_ptr<connection> connection_;
    bool display_reached_ = true;
};

/// Whole-text comparison as FindWindowA makes it for an ASCII title: equal
/// lengths, and letters compared without case. Bytes outside ASCII must match
/// exactly.
bool titles_match(const char* wanted, const unsigned char* title, unsigned long length);

}  // namespace quillward::posix
