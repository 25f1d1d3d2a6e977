// Prints the top-level windows of the X display from the bottom of the
// stacking order to the top, one decimal id per line (mapped windows only).
// Without a window manager the programs' windows are the root's children.
#include <X11/Xlib.h>

#include <cstdio>

int main()
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x_stack: cannot open display\n");
        return 1;
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) {
        XCloseDisplay(dpy);
        return 1;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
            std::printf("%lu\n", children[i]);
    }
    if (children)
        XFree(children);
    XCloseDisplay(dpy);
    return 0;
}
