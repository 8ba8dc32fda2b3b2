#pragma once
// Test helpers: table files in a scratch folder under fresh names (the
// runtime's file library caches what it read), and the trace lines written
// while a capture lives.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "excel.h"
#include "ixprobe.h"
#include "xleaf_test_util.h"

namespace kitlibtest
{
using Table = std::vector<Excel::Row>;

// A file name no other test of the run uses.
inline std::string Fresh(const std::string& stem)
{
    static std::atomic<int> serial{0};
    return stem + "_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
}

inline std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return in ? out.str() : "<missing>";
}

// The trace lines written while it lives (the trace service collects them).
class TraceCapture
{
public:
    TraceCapture() { ixprobe::getInstance()->clearPrintText(); }
    std::string text() const { return ixprobe::getInstance()->getPrintText(); }
};

// Readable form of a table for failure messages: rows in [], cells in (),
// values separated by '|'.
inline std::string Show(const Table& t)
{
    std::string s;
    for (const auto& row : t)
    {
        s += "[";
        for (const auto& cell : row)
        {
            s += "(";
            for (size_t i = 0; i < cell.size(); ++i)
                s += (i ? "|" : "") + cell[i];
            s += ")";
        }
        s += "]";
    }
    return s;
}
} // namespace kitlibtest
