// Fontconfig and FreeType keep what they learn about font files for the life of the process
// without freeing it at exit; the leak checker of sanitizer builds would count that against
// these tests.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libfreetype.so\n"; }
