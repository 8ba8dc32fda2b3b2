/*
 * SetUp makes a fresh temporary directory and installs hooks that append each library path,
 * message box and exit code they are handed to vectors in the fixture. A test arranges files in
 * the directory, runs the launcher, then checks those vectors and the text files left behind. The
 * hooks capture the fixture's own pointer, so TearDown must replace them before the object dies.
 */
#pragma once
// A program folder of the test's own, with the launcher pointed at it, its
// loads, boxes and exits recorded, and the window layer left clean.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <dlfcn.h>

#include "gatehouse.h"
#include "qfxdiskname.h"
#include "winapi.h"

namespace launchertest
{
namespace fs = std::filesystem;

// Every trace line the launcher wrote so far.
std::vector<std::string> TraceLines();

struct Box
{
    std::string text;
    std::string caption;
    UINT type;
};

// A file that can't be opened gives an empty string, just as an empty file does.
inline std::string readFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeFile(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string l; std::getline(s, l);)
        out.push_back(l);
    return out;
}

// Empty fields in the middle are kept but one at the end is lost: "a||b|" gives "a", "" and "b".
// An empty line gives no fields.
inline std::vector<std::string> split(const std::string& line, char sep = '|')
{
    std::vector<std::string> out;
    std::stringstream s(line);
    for (std::string f; std::getline(s, f, sep);)
        out.push_back(f);
    return out;
}

class ProgramFolder : public testing::Test
{
protected:
    void SetUp() override
    {
        // Messages left in the queue by an earlier test must not reach this one.
        drain();
        char tmpl[] = "/tmp/gatehouseXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        cwd = fs::current_path();
        gatehouse::ResetForTests();
        gatehouse::SetProgramFolder(dir.string());
        gatehouse::SetLoader(
            [this](const std::string& path)
            {
                // Recorded before the attempt, so a load that fails is counted too.
                loads.push_back(path);
                return qfx_load(path);
            });
        platform_win::SetMessageBoxHook(
            [this](const platform_win::MessageBoxCall& call)
            {
                boxes.push_back(Box{std::string(call.text), std::string(call.caption), call.type});
                // Answers at once, so no test waits for a click.
                return IDOK;
            });
        platform_win::SetExitProcessHook(
            [this](UINT code)
            {
                exits.push_back(code);
                return true;
            });
    }

    void TearDown() override
    {
        platform_win::SetRunHook({});
        gatehouse::ResetForTests();
        gatehouse::SetLauncherClock({});
        platform_win::SetMessageBoxHook({});
        platform_win::SetExitProcessHook({});
        drain();
        // Goes back first, so the process isn't left standing in a removed directory.
        fs::current_path(cwd);
        std::error_code ec;
        // With the error code, a failed removal doesn't throw out of TearDown.
        fs::remove_all(dir, ec);
    }

    static void* qfx_load(const std::string& path) { return qfx::disk::DlOpen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

    // Empties the queue and tells whether a WM_QUIT was among the messages removed.
    static bool drain()
    {
        bool quit = false;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
            quit = quit || m.message == WM_QUIT;
        return quit;
    }

    // A copy of a built library under the program folder.
    void put(const char* built, const std::string& rel)
    {
        fs::create_directories((dir / rel).parent_path());
        // A new file, never the old one rewritten: it may be loaded.
        fs::remove(dir / rel);
        fs::copy_file(built, dir / rel);
    }

    size_t loadsOf(const std::string& leaf) const
    {
        size_t n = 0;
        // Compares the whole file name, extension included; each match adds 1.
        for (const std::string& p : loads)
            n += fs::path(p).filename() == leaf;
        return n;
    }

    // One entry per line of startdll.txt, split at '|'; none when the file is missing.
    std::vector<std::vector<std::string>> startCalls(const std::string& rel = "") const
    {
        std::vector<std::vector<std::string>> out;
        for (const std::string& l : lines(readFile(dir / rel / "startdll.txt")))
            out.push_back(split(l));
        return out;
    }

    static std::string pointer(const void* p)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%p", p);
        return text;
    }

    fs::path dir;
    fs::path cwd;
    std::vector<std::string> loads;
    std::vector<Box> boxes;
    std::vector<UINT> exits;
};
} // namespace launchertest
