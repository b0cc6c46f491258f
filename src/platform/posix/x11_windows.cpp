#include "platform/posix/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace quillward::posix {
namespace {

// Set by the I/O error handlers when the server connection breaks. Xlib calls
// them on the thread that made the failing request, which is the only thread
// that looks for windows.
bool connection_lost = false;

int ignore_protocol_error(Display*, XErrorEvent*) {
    // A window can vanish between listing it and reading its title; the
    // BadWindow that follows is no fault of the lookup.
    return 0;
}

int note_io_error(Display*) {
    connection_lost = true;
    return 0;
}

void note_io_error_exit(Display*, void*) {
    // Returning instead of exiting leaves the connection marked dead: every
    // later request on it fails at once, and the lookup reconnects.
    connection_lost = true;
}

constexpr long max_title_longs = 256;  // titles up to 1 KiB are read whole

// The WM_CLASS names (instance or class, compared without case) of the file
// managers that title their window after the folder they show: the game's
// folder under Documents bears the game's title. Wine names a window's
// instance after its program.
constexpr const char* file_manager_classes[] = {
    "nautilus",        "org.gnome.nautilus", "nemo",    "thunar",
    "pcmanfm",         "pcmanfm-qt",         "caja",    "dolphin",
    "org.kde.dolphin", "konqueror",          "spacefm", "io.elementary.files",
    "doublecmd",       "krusader",           "xfe",     "rox-filer",
    "winefile.exe",    "explorer.exe",
};

bool names_file_manager(const char* name, std::size_t length) {
    for (const char* known : file_manager_classes)
        if (titles_match(known, reinterpret_cast<const unsigned char*>(name), length)) return true;
    return false;
}

}  // namespace

struct x11_windows::connection {
    Display* display = nullptr;
    Atom net_wm_name = None;
    Atom utf8_string = None;
    Atom wm_state = None;
    Atom net_wm_pid = None;
    // The window the last lookup found, looked at first by the next: while
    // the game runs, each lookup then costs one or two round trips to the
    // server instead of a walk through every window of the desktop.
    Window last_found = None;
    bool last_found_framed = false;  // found inside a frame: a client, with WM_STATE
    // The process that made the window found last, asked once for that
    // window: a window's owner does not change while it exists. Forgotten as
    // soon as a lookup finds the window gone, so that a window made later
    // under the same id (by a new connection) is asked anew.
    Window owner_of = None;
    x11_windows::owner owner;
    // The server tells the process of a client connection (X-Resource 1.2),
    // by the ids of this process's own namespace: asked of this very
    // connection, it named this process. A server in another namespace (the
    // tool in a sandbox, the server outside it) names other ids.
    bool client_pids = false;

    explicit connection(Display* d) : display(d) {
        net_wm_name = XInternAtom(d, "_NET_WM_NAME", False);
        utf8_string = XInternAtom(d, "UTF8_STRING", False);
        wm_state = XInternAtom(d, "WM_STATE", False);
        net_wm_pid = XInternAtom(d, "_NET_WM_PID", False);
        int event_base = 0, error_base = 0, major = 0, minor = 0;
        if (XResQueryExtension(d, &event_base, &error_base) &&
            XResQueryVersion(d, &major, &minor) && (major > 1 || (major == 1 && minor >= 2))) {
            // Any id of this connection's range names this connection.
            client_pids = client_pid(XAllocID(d)) == static_cast<long>(getpid());
        }
    }
    ~connection() { XCloseDisplay(display); }

    // Compares the window's title with `wanted`: _NET_WM_NAME when the window
    // has one, else WM_NAME.
    bool has_title(Window w, const char* wanted) {
        for (Atom property : {net_wm_name, Atom{XA_WM_NAME}}) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            Atom requested = property == net_wm_name ? utf8_string : AnyPropertyType;
            int status = XGetWindowProperty(display, w, property, 0, max_title_longs, False,
                                            requested, &type, &format, &count, &after, &data);
            if (status != Success || connection_lost) {
                if (data != nullptr) XFree(data);
                return false;
            }
            if (type == None) continue;  // no such property: try the next
            bool match =
                format == 8 && after == 0 && data != nullptr && titles_match(wanted, data, count);
            if (data != nullptr) XFree(data);
            return match;
        }
        return false;
    }

    // True when the window's WM_CLASS names a file manager.
    bool is_file_manager(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int status = XGetWindowProperty(display, w, XA_WM_CLASS, 0, max_title_longs, False,
                                        XA_STRING, &type, &format, &count, &after, &data);
        bool file_manager = false;
        if (status == Success && type == XA_STRING && format == 8 && data != nullptr) {
            // Two texts, each ending in a NUL: the instance, then the class.
            const char* text = reinterpret_cast<const char*>(data);
            for (unsigned long at = 0; at < count && !file_manager;) {
                const std::size_t length = strnlen(text + at, count - at);
                file_manager = names_file_manager(text + at, length);
                at += length + 1;
            }
        }
        if (data != nullptr) XFree(data);
        return file_manager;
    }

    // A window that carries the title and belongs to no file manager.
    bool is_candidate(Window w, const char* wanted) {
        return has_title(w, wanted) && !is_file_manager(w);
    }

    bool is_client(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int status = XGetWindowProperty(display, w, wm_state, 0, 0, False, AnyPropertyType, &type,
                                        &format, &count, &after, &data);
        if (data != nullptr) XFree(data);
        return status == Success && type != None;
    }

    // Below a window manager's frame, the application's top-level window is
    // the descendant that carries WM_STATE; other windows inside frames are
    // the window manager's own or an application's child windows.
    bool framed_client_has_title(Window frame, const char* wanted, int depth) {
        Window root_return = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, frame, &root_return, &parent, &children, &count)) return false;
        bool found = false;
        for (unsigned int i = 0; i < count && !found && !connection_lost; ++i) {
            if (has_title(children[i], wanted)) {
                found = is_client(children[i]) && !is_file_manager(children[i]);
                if (found) remember(children[i], true);
            } else if (depth > 1) {
                found = framed_client_has_title(children[i], wanted, depth - 1);
            }
        }
        if (children != nullptr) XFree(children);
        return found;
    }

    void remember(Window w, bool framed) {
        last_found = w;
        last_found_framed = framed;
    }

    // True when the window found last still has the title (and, found in a
    // frame, is still a client). A window destroyed since fails here with
    // BadWindow, which the error handler takes.
    bool last_found_still_matches(const char* wanted) {
        if (last_found == None) return false;
        if (has_title(last_found, wanted) && (!last_found_framed || is_client(last_found)))
            return true;
        last_found = None;
        owner_of = None;
        return false;
    }

    // The process of the client connection that made `resource` (any id of
    // that client's), as the server tells it; 0 when it tells none (a
    // client over the network, one gone, a server that cannot tell).
    long client_pid(XID resource) {
        XResClientIdSpec wanted{resource, XRES_CLIENT_ID_PID_MASK};
        long count = 0;
        XResClientIdValue* values = nullptr;
        long pid = 0;
        if (XResQueryClientIds(display, 1, &wanted, &count, &values) == Success &&
            !connection_lost) {
            for (long i = 0; i < count && pid == 0; ++i) {
                const pid_t found = XResGetClientPid(&values[i]);
                if (found > 0) pid = found;
            }
        }
        if (values != nullptr) XResClientIdsDestroy(count, values);
        return pid;
    }

    // The process that made the window found last: the server's word where
    // it gives one of this namespace, else the window's own. Remembered for
    // that window once known, unless asked `afresh`.
    x11_windows::owner last_found_owner(bool afresh) {
        if (last_found == None) return {};
        if (owner_of == last_found && !afresh) return owner;
        x11_windows::owner found;
        if (client_pids) found.pid = client_pid(last_found);
        if (connection_lost) return {};
        if (found.pid == 0) {
            const long pid = last_found_pid();
            if (pid == 0 || !last_found_is_local() || connection_lost) return {};
            found = {pid, true};
        }
        owner_of = last_found;
        owner = found;
        return found;
    }

    // The _NET_WM_PID of the window found last, 0 when it has none. A
    // CARDINAL of format 32 comes back as one long.
    long last_found_pid() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int status = XGetWindowProperty(display, last_found, net_wm_pid, 0, 1, False, XA_CARDINAL,
                                        &type, &format, &count, &after, &data);
        long pid = 0;
        if (status == Success && !connection_lost && type == XA_CARDINAL && format == 32 &&
            count == 1 && data != nullptr) {
            std::memcpy(&pid, data, sizeof pid);
        }
        if (data != nullptr) XFree(data);
        return pid > 0 && pid <= INT_MAX ? pid : 0;
    }

    // True unless the window found last says it was made on another host.
    bool last_found_is_local() {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        int status =
            XGetWindowProperty(display, last_found, XA_WM_CLIENT_MACHINE, 0, max_title_longs, False,
                               XA_STRING, &type, &format, &count, &after, &data);
        bool local = status == Success && !connection_lost;
        if (local && type == XA_STRING && format == 8 && data != nullptr) {
            char host[256] = {};
            local = gethostname(host, sizeof host - 1) != 0 ||
                    (std::strlen(host) == count && std::memcmp(host, data, count) == 0);
        }
        if (data != nullptr) XFree(data);
        return local;
    }

    bool search(const char* wanted) {
        if (last_found_still_matches(wanted)) return true;
        if (connection_lost) return false;
        for (int screen = 0; screen < ScreenCount(display); ++screen) {
            Window root = RootWindow(display, screen);
            Window root_return = None, parent = None;
            Window* children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return false;
            bool found = false;
            for (unsigned int i = 0; i < count && !found && !connection_lost; ++i) {
                if (is_candidate(children[i], wanted)) {
                    found = true;
                    remember(children[i], false);
                } else if (!has_title(children[i], wanted)) {
                    found = framed_client_has_title(children[i], wanted, 2);
                }
            }
            if (children != nullptr) XFree(children);
            if (found) return true;
            if (connection_lost) return false;
        }
        return false;
    }
};

x11_windows::x11_windows() = default;
x11_windows::~x11_windows() = default;

bool x11_windows::find(const char* title) {
    if (title == nullptr) return false;
    display_reached_ = true;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!connection_) {
            connection_lost = false;
            Display* display = XOpenDisplay(nullptr);
            if (display == nullptr) {
                display_reached_ = false;
                return false;
            }
            XSetErrorHandler(ignore_protocol_error);
            XSetIOErrorHandler(note_io_error);
            XSetIOErrorExitHandler(display, note_io_error_exit, nullptr);
            connection_ = std::make_unique<connection>(display);
        }
        connection_lost = false;
        bool found = connection_->search(title);
        if (!connection_lost) return found;
        connection_.reset();  // the server went away: connect again, once
    }
    return false;
}

x11_windows::owner x11_windows::owner_process(const char* title) {
    if (!find(title)) return {};
    return found_owner();
}

x11_windows::owner x11_windows::found_owner(bool afresh) {
    if (!connection_) return {};
    connection_lost = false;
    return connection_->last_found_owner(afresh);
}

bool titles_match(const char* wanted, const unsigned char* title, unsigned long length) {
    if (std::strlen(wanted) != length) return false;
    for (unsigned long i = 0; i < length; ++i) {
        unsigned char a = static_cast<unsigned char>(wanted[i]);
        unsigned char b = title[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<unsigned char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

}  // namespace quillward::posix
