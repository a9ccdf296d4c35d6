/* Preloaded into the sanitizer build's tests and the programs they start. Libraries that a
 * process loads at run time (SDL's X11 and D-Bus libraries) keep their one-time allocations
 * reachable from their own globals; once unloaded at quit, LeakSanitizer sees those
 * allocations as leaks it can pin on no library, so tests/lsan.supp cannot name them. Kept
 * loaded until the process ends, they stay what they are: reachable, or named by library. */
#include <dlfcn.h>

int dlclose(void* handle)
{
    (void)handle;
    return 0;
}
