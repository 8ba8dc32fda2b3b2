// Runs the benchmarks with the results on the terminal and standard output
// (the trace stream) in a trace file with the trace buffered, as the
// launcher routes it, so that the game's trace lines cost what they cost in
// the game. The file goes when the run ends.
#pragma once

#include <benchmark/benchmark.h>
#include <ext/stdio_filebuf.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "qfxtrace.h"

inline int RunBenchmarksTracingToFile(int argc, char** argv, const char* name)
{
    const int terminal = ::dup(STDOUT_FILENO);
    __gnu_cxx::stdio_filebuf<char> results(terminal, std::ios::out);
    std::streambuf* const was = std::cout.rdbuf(&results);
    const std::string trace = (std::filesystem::temp_directory_path() /
                               (std::string(name) + "-" + std::to_string(getpid()) + ".trace.log"))
                                  .string();
    const int file = ::open(trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    std::fflush(stdout);
    if (file >= 0)
    {
        ::dup2(file, STDOUT_FILENO);
        ::close(file);
        _qfxSetTraceBuffered(1);
    }
    benchmark::Initialize(&argc, argv);
    // A bad argument ends the run too: the results stream is put back before
    // it goes, so nothing writes through it after the return.
    const bool badArguments = benchmark::ReportUnrecognizedArguments(argc, argv);
    if (!badArguments)
        benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout.flush();
    std::cout.rdbuf(was);
    std::fflush(stdout);
    std::remove(trace.c_str());
    return badArguments ? 1 : 0;
}
