// Fontconfig keeps what it learns about font files, and x265 its encoder tables, for the life of
// the process without freeing them at exit; the leak checker of sanitizer builds would count
// them against these tests.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libx265.so\n";
}
