#pragma once
// For programs that may show pages, in the sanitizer build: the web engine
// keeps a few small blocks of its own (script values of the bridge's
// messages) to the end of the process, which the leak check is not to
// count; ours stay checked. Included by exactly one file of each program:
// the leak check asks the program itself.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libWPEWebKit-1.1.so\n";
}
#endif
