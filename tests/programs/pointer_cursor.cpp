// Prints the cursor that the X server shows at the pointer now: its name as the cursor theme
// gave it ("left_ptr", "hand2"; "-" for none), its size and a hash of its picture, so that the
// smoke tests can tell the cursors a person sees apart.
//
//   pointer_cursor      (on $DISPLAY; exits with 1 when the server cannot tell)

#include <cstdint>
#include <cstdio>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return 1;
    int event_base = 0;
    int error_base = 0;
    XFixesCursorImage* image = XFixesQueryExtension(display, &event_base, &error_base) ? XFixesGetCursorImage(display) : nullptr;
    if (!image) {
        XCloseDisplay(display);
        return 1;
    }
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a over the pixels
    for (int i = 0; i < int(image->width) * int(image->height); ++i)
        hash = (hash ^ std::uint64_t(image->pixels[i] & 0xFFFFFFFFul)) * 1099511628211ull;
    std::printf("%s %dx%d %016llx\n", image->name && *image->name ? image->name : "-", int(image->width), int(image->height),
        static_cast<unsigned long long>(hash));
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
