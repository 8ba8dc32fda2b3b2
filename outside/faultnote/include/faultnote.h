#pragma once
// faultnote, the crash reporter. The launcher loads it by name ("faultnote.dll")
// and installs it first thing; a fatal signal then leaves a report in the
// folder "crash" beside the program, and a later start hands left reports
// to the report application. The reporter itself sends nothing.
#ifdef FAULTNOTE_BUILD
#define FAULTNOTE_API __attribute__((visibility("default")))
#else
#define FAULTNOTE_API
#endif

extern "C"
{
    // dumpType 0 (mini) writes the report; 2 (full) adds the process's
    // memory map. With report non-zero, reports of earlier runs are handed
    // to reportApp (a program inside the program folder) with the report
    // file, product, version and url as its arguments. Answers 1 when the
    // handlers are in place.
    FAULTNOTE_API int InstallExceptionHandle(int dumpType, int report, const char* product, const char* version,
                                             const char* reportApp, const char* url);
    // Puts back the handlers that were there before the install. Answers 1
    // when something was installed.
    FAULTNOTE_API int RevertExceptionHanle();
}
