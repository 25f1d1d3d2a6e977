// Prints the colour shown at a point of a window, as rrggbb, read from the
// screen, so a script can tell which control is drawn there.
// Usage: x_pixel WINDOW_ID X Y   (X, Y relative to the window)
//        x_pixel --root RRGGBB   paints the screen's background that colour,
//                                so a part no window has drawn yet tells itself
//                                apart from every control
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int paintRoot(const char* rrggbb)
{
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x_pixel: cannot open display\n");
        return 1;
    }
    const std::string spec = std::string("#") + rrggbb;
    const Colormap map = DefaultColormap(dpy, DefaultScreen(dpy));
    XColor color {};
    if (!XParseColor(dpy, map, spec.c_str(), &color) || !XAllocColor(dpy, map, &color)) {
        std::fprintf(stderr, "x_pixel: bad colour '%s'\n", rrggbb);
        XCloseDisplay(dpy);
        return 2;
    }
    const Window root = DefaultRootWindow(dpy);
    // A plain pixel, not a pixmap: it outlives this connection.
    XSetWindowBackground(dpy, root, color.pixel);
    XClearWindow(dpy, root);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::string(argv[1]) == "--root")
        return paintRoot(argv[2]);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s WINDOW_ID X Y | --root RRGGBB\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || id == 0) {
        std::fprintf(stderr, "x_pixel: bad window id '%s'\n", argv[1]);
        return 2;
    }
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "x_pixel: cannot open display\n");
        return 1;
    }
    const Window root = DefaultRootWindow(dpy);
    int rx = 0, ry = 0;
    Window child = 0;
    if (!XTranslateCoordinates(dpy, static_cast<Window>(id), root, x, y, &rx, &ry, &child)) {
        std::fprintf(stderr, "x_pixel: window 0x%lx is not on the root's screen\n", id);
        XCloseDisplay(dpy);
        return 1;
    }
    // The root's image holds what is on the screen, whoever drew it.
    XImage* image = XGetImage(dpy, root, rx, ry, 1, 1, AllPlanes, ZPixmap);
    if (!image) {
        std::fprintf(stderr, "x_pixel: (%d, %d) is off the screen\n", rx, ry);
        XCloseDisplay(dpy);
        return 1;
    }
    XColor color {};
    color.pixel = XGetPixel(image, 0, 0);
    XQueryColor(dpy, DefaultColormap(dpy, DefaultScreen(dpy)), &color);
    std::printf("%02x%02x%02x\n", color.red >> 8, color.green >> 8, color.blue >> 8);
    XDestroyImage(image);
    XCloseDisplay(dpy);
    return 0;
}
