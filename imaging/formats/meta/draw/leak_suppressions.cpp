// Leak checking in sanitizer builds of the drawing program.
#include "imaging/formats/meta/draw/sanitizer_build.h"

// The font caches pango, fontconfig and cairo keep for the life of the process are not leaks;
// leak checking builds are told so (the sanitizer runtime calls this when it exists). Without
// full stacks a cache entry of pango's is seen in cairo's frames only.
#ifdef VARDELO_ASAN_BUILD
// The program runs for every metafile: the list of suppressions used would follow each one.
extern "C" const char* __lsan_default_options() {
    return "print_suppressions=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:libcairo.so\n"
           "leak:libpango-1.0.so\n"
           "leak:libpangoft2-1.0.so\n"
           "leak:libpangocairo-1.0.so\n";
}
#endif
