// Asks a window to close the way a window manager does: a WM_DELETE_WINDOW
// client message. Bare Xvfb has no manager, and xdotool's windowclose
// destroys the window instead, which would skip the program's close handler.
// Usage: wm_delete WINDOW_ID   (decimal or 0x-prefixed hex)
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW_ID\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || id == 0) {
        std::fprintf(stderr, "wm_delete: bad window id '%s'\n", argv[1]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "wm_delete: cannot open display\n");
        return 1;
    }
    const Window win = static_cast<Window>(id);
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom del = XInternAtom(dpy, "WM_DELETE_WINDOW", False);

    // A window that does not take part in the protocol would ignore the
    // message, and the caller would only see a timeout; say so now instead.
    Atom* list = nullptr;
    int count = 0;
    bool accepts = false;
    if (XGetWMProtocols(dpy, win, &list, &count)) {
        for (int i = 0; i < count; ++i)
            accepts = accepts || list[i] == del;
        XFree(list);
    }
    if (!accepts) {
        std::fprintf(stderr, "wm_delete: window 0x%lx does not list WM_DELETE_WINDOW\n", id);
        XCloseDisplay(dpy);
        return 1;
    }

    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = win;
    ev.xclient.message_type = protocols;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = static_cast<long>(del);
    ev.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, win, False, NoEventMask, &ev);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}
