#pragma once
// The reporter's workings, with the program folder given, for the tests.
#include <string>
#include <sys/types.h>
#include <vector>

namespace faultnote
{
struct Options
{
    int dumpType = 2;
    bool report = false;
    std::string product;
    std::string version;
    std::string reportApp;
    std::string url;
};

// Installs the handlers with reports going to folder + "crash/" (folder ends
// in '/'). When the report flag is on, earlier reports are handed over; the
// started children are put into handed when given, else reaped in the
// background.
bool Install(const std::string& folder, const Options& options, std::vector<pid_t>* handed = nullptr);
bool Revert();

// Hands every report of crashFolder not handed before to the application
// (resolved inside folder; refused when outside). Each report is renamed
// "<name>.sent" first and passed under that name. The children started.
std::vector<pid_t> HandOver(const std::string& folder, const Options& options);

// ---- inside the signal handler (crashwrite.cpp) ----

// Prepared at install: everything the handler needs, so it allocates nothing.
struct Prepared
{
    char crashFolder[1024]; // disk form, ends in '/'
    char head[2048];        // "product: ...\nversion: ...\n"
    size_t headLength;
    int dumpType;
};
extern Prepared g_prepared;
// Writes the report for the signal; async-signal-safe.
void WriteReport(int signal, const void* address);
// Loads what backtrace() needs, outside the handler.
void PrepareBacktrace();
} // namespace faultnote
