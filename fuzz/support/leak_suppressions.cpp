// Built into every fuzz target, so a run needs no LSAN_OPTIONS. When fontconfig scans a font
// folder that has no up-to-date cache while the machine's configuration holds a <selectfont>
// rule (Debian's 70-no-bitmaps.conf has one), it leaks 288 bytes of its own inside FcInit, on
// the first use of a font; so whether a run sees it depends on the machine and its caches.
// Only fontconfig's own allocations are suppressed: every pattern, character set, font set and
// object set of ours is destroyed where it is made (platform/text/FontConfig.cpp).
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
