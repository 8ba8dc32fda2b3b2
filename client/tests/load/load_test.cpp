// The game library as the runtime loads it: a gml start script loads
// ks_c.lpl (twice) and creates the registered classes. Probes stand in front
// of the script engine's addClass and the runtime's RegisterCursor and keep
// the calls that come from the plug-in, in order.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "item.h"
#include "runtimestart.h"
#include "screen.h"
#include "scrivomembers.h"
#include "start/kscclasses.h"
#include "system.h"
#include "winanicursor.h"
#include "wincursor.h"
#include "winmessage.h"
#include "winmsgbox.h"

namespace fs = std::filesystem;

namespace
{
// Both lists keep call order and duplicates, because the test compares them element by element
// with the expected names. A class registered twice or out of order therefore counts as a
// difference.
std::vector<std::string> g_classes; // addClass calls from the plug-in
std::vector<std::string> g_cursors; // RegisterCursor calls from the plug-in

// Tells who called a probe by asking dladdr which loaded object contains the return address. The
// leading slash in the suffix makes the whole file name count: a path ending in "/ks_c.lpl"
// matches, one ending in "/xks_c.lpl" does not. An address that belongs to no loaded object
// answers false.
bool fromPlugin(void* returnAddress)
{
    Dl_info info{};
    return dladdr(returnAddress, &info) && info.dli_fname &&
           std::string(info.dli_fname).ends_with("/ks_c.lpl");
}
} // namespace

// The probes: same names as the engine's and the runtime's, exported by this
// program, so the plug-in's calls reach them first; each passes the call on.
void script::ScrivoObject::addClass(const char* name, ScrivoObject* prototype)
{
    // The return address has to be taken here in the probe. Inside fromPlugin it would point back
    // into this program, and no call would ever be recorded.
    if (fromPlugin(__builtin_return_address(0)))
        g_classes.emplace_back(name ? name : "(null)");
    using Fn = void (*)(const char*, ScrivoObject*);
    // RTLD_NEXT skips this program's own definition and finds the following one in lookup order; a
    // plain lookup could find the probe again and recurse. The mangled string spells out the
    // parameter types, so it has to change together with the signature. The lookup runs once, on
    // the first call.
    static const Fn next =
        reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "_ZN6script12ScrivoObject8addClassEPKcPS0_"));
    next(name, prototype);
}

std::pair<HICON, bool> System::RegisterCursor(const char* name, HICON cursor)
{
    if (fromPlugin(__builtin_return_address(0)))
        g_cursors.emplace_back(name ? name : "(null)");
    using Fn = std::pair<HICON, bool> (*)(const char*, HICON);
    // The return type is not part of this mangled name, so dlsym cannot notice a mismatch there;
    // Fn has to be kept equal to the real declaration by hand.
    static const Fn next =
        reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "_ZN6System14RegisterCursorEPKcP9HCURSOR__"));
    return next(name, cursor);
}

namespace
{
// What a script hands it: the class and script class of each object.
class KscSeen : public Item
{
    LUMO_SCRIPT_CLASS(KscSeen, "KscSeen", Item, Item)
    SCRIVO_MEMBER_TABLE(KscSeen, Item)

public:
    // Static, because the script creates the KscSeen object itself and the test holds no pointer
    // to it.
    static inline std::vector<std::string> seen;
};

const script::MemberTable& KscSeen::scriptMemberTable()
{
    using M = script::Members<KscSeen>;
    // Built on the first call and then shared by all KscSeen objects.
    static const script::MemberTable t = script::MemberTable::make<KscSeen, Item>({
        M::method("see",
                  [](KscSeen&, script::MemberArgs& a)
                  {
                      // An argument that is no object is still recorded, as "(none)". Each call
                      // thus keeps its place in the list, and the comparison shows which class
                      // could not be made.
                      script::ScriptObject* o = a.object(0);
                      seen.push_back(o ? std::string(o->type_name()) : std::string("(none)"));
                      return script::Ret::ok();
                  }),
    });
    return t;
}

std::string makeTempFolder()
{
    // mkdtemp replaces the six X in place, so it needs this writable string. The result ends in a
    // slash so that callers can append file names directly; an empty result means failure and must
    // be checked before use.
    std::string name = (fs::temp_directory_path() / "ksclaunchXXXXXX").string();
    if (!mkdtemp(name.data()))
        return {};
    return name + "/";
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file. Callers
    // that compare two files therefore also check that one of them is not empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string joined(const std::vector<std::string>& list)
{
    std::string s;
    for (const std::string& x : list)
        s += x + ";";
    return s;
}

// The cursor set: name, resource number, frames, jiffies a frame (0: a
// still cursor), hot spot.
struct CursorRow
{
    const char* name;
    int id;
    size_t frames;
    uint32_t jiffies;
    int hotX;
    int hotY;
};
// The order of the rows matters: it is also the order in which the plug-in is expected to register
// the cursors.
const CursorRow kCursors[] = {
    {"cursor.ani", 101, 1, 0, 3, 1},  {"click.ani", 102, 2, 18, 1, 1}, {"chat.ani", 103, 1, 0, 1, 1},
    {"input.ani", 104, 1, 0, 15, 14}, {"pick.ani", 105, 1, 0, 1, 1},   {"zoom.ani", 106, 1, 0, 15, 16},
    {"mine.ani", 107, 1, 0, 15, 1},   {"rdown.ani", 108, 2, 18, 1, 1}, {"grass.ani", 109, 1, 0, 15, 1},
    {"bug.ani", 110, 1, 0, 15, 1},    {"ldown.ani", 111, 2, 60, 1, 1},
};

// Problems found with the loaded cursors, one line each.
std::vector<std::string> cursorProblems()
{
    // Problems are collected as text instead of using test assertions, because this runs in the
    // child process of the exit test, which reports through stderr and its exit code.
    std::vector<std::string> problems;
    for (const CursorRow& row : kCursors)
    {
        const std::string name = row.name;
        HICON handle = System::FindCursor(row.name);
        std::optional<platform_win::AniCursor> ani =
            handle ? platform_win::CursorAnimation(handle) : std::nullopt;
        // An unregistered name and a handle without an animation both end up here. The checks
        // below dereference ani, so the row stops at this point.
        if (!ani)
        {
            problems.push_back(name + ": no animated cursor registered");
            continue;
        }
        if (ani->images.size() != row.frames || ani->sequence.size() != row.frames)
            problems.push_back(name + ": " + std::to_string(ani->images.size()) + " frames");
        for (const platform_win::AniImage& image : ani->images)
            if (image.width != 32 || image.height != 32 || image.bitCount != 8 ||
                image.hotSpot.x != row.hotX || image.hotSpot.y != row.hotY)
                problems.push_back(name + ": picture " + std::to_string(image.width) + "x" +
                                   std::to_string(image.height) + " hot spot " +
                                   std::to_string(image.hotSpot.x) + "," + std::to_string(image.hotSpot.y));
        // Still cursors have a single frame, so there is no timing or change of picture to check.
        if (row.frames > 1)
        {
            for (uint32_t r : ani->rates)
                if (r != row.jiffies)
                    problems.push_back(name + ": frame time " + std::to_string(r));
            // Two different pictures, shown one after the other.
            if (ani->images.size() == 2 && ani->images[0].pixels == ani->images[1].pixels)
                problems.push_back(name + ": both frames alike");
            // A jiffy is 1/60 second, so 18 jiffies give 300 ms. The probes then fall at 150 ms
            // (step 0), 305 ms (step 1) and 605 ms (wrapped round to step 0). The 5 ms margin
            // keeps them off the exact frame border.
            const uint64_t frameMs = row.jiffies * 1000 / 60;
            if (platform_win::AniStepAt(*ani, frameMs / 2) != 0 ||
                platform_win::AniStepAt(*ani, frameMs + 5) != 1 ||
                platform_win::AniStepAt(*ani, 2 * frameMs + 5) != 0)
                problems.push_back(name + ": steps do not follow the frame time");
        }
        // What LoadCursorA answered is what the generated file holds.
        const std::string file = readFile(std::string(KSC_BUILT_CURSORS) + "/" + name);
        // The conditions below depend on their order: the picture counts are compared only after a
        // successful read, and the first pictures only when the counts agree.
        platform_win::AniCursor fromFile;
        if (!platform_win::ReadAniCursor(file.data(), file.size(), fromFile) ||
            fromFile.images.size() != ani->images.size() ||
            fromFile.images[0].pixels != ani->images[0].pixels)
            problems.push_back(name + ": differs from the generated file");
    }
    return problems;
}

TEST(KscLoad, AStartScriptLoadsThePluginOnceAndCreatesItsClasses)
{
    // In this style the child process starts the test program again and runs this test from the
    // top up to the exit check. The child therefore begins with empty lists and an unloaded
    // plug-in, and makes its own folder and script.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = makeTempFolder();
    ASSERT_FALSE(folder.empty());

    // Every built row of the registration list, created by its script name.
    std::string script = "STOPAUTOLOADDLL\nload(\"ks_c.lpl\");\nload(\"ks_c.lpl\");\nseen = new KscSeen;\n";
    // Two names per row: scriptName is what addClass receives and what the script writes after
    // "new", while className is what type_name() answers for the finished object. Each built row
    // appears once although the script loads the plug-in twice, so a second registration would
    // make g_classes longer than expected.
    std::vector<std::string> expectedClasses, expectedTypes;
    for (const ksc::ClassRow& row : ksc::registrationList())
    {
        if (!row.built())
            continue;
        expectedClasses.push_back(row.scriptName);
        expectedTypes.push_back(row.className);
        script += std::string("seen.see(new ") + row.scriptName + ");\n";
    }
    std::vector<std::string> expectedCursors;
    for (const CursorRow& row : kCursors)
        expectedCursors.push_back(row.name);
    {
        // The inner block closes the stream, which writes the script out completely before the
        // runtime reads it.
        std::ofstream out(folder + "t.gml", std::ios::binary);
        out << script;
    }

    // The block runs in the child, so its changes to the lists, the working folder and the class
    // table never reach the parent. KscSeen has to be registered before Screen::main runs the
    // script that creates it. The quit message is posted beforehand so that it is already waiting
    // when the main loop starts. Exit code 2 means the folder could not be entered, 1 that
    // problems were found.
    EXPECT_EXIT(
        {
            if (chdir(folder.c_str()) != 0)
                std::exit(2);
            platform_win::SetMessageBoxHook(
                [](const platform_win::MessageBoxCall& call)
                {
                    // Nobody can press a button here, so each box is answered with OK and its text
                    // goes to stderr, where a failed run shows it.
                    std::fprintf(stderr, "box: %s\n", std::string(call.text).c_str());
                    return IDOK;
                });
            script::ScrivoObject::addClass("KscSeen", new KscSeen());
            PostQuitMessage(0);
            char cmd[] = "t.gml";
            const int answer = Screen::main(nullptr, nullptr, nullptr, cmd, 0);
            std::vector<std::string> problems;
            if (answer != 0)
                problems.push_back("start answered " + std::to_string(answer));
            if (g_classes != expectedClasses)
                problems.push_back("classes registered: " + joined(g_classes));
            if (KscSeen::seen != expectedTypes)
                problems.push_back("classes made: " + joined(KscSeen::seen));
            if (g_cursors != expectedCursors)
                problems.push_back("cursors registered: " + joined(g_cursors));
            for (const std::string& p : cursorProblems())
                problems.push_back(p);
            // The runtime's teardown finds the plug-in's release by this name.
            if (void* plugin = dlopen(KSC_PLUGIN, RTLD_NOW | RTLD_NOLOAD))
            {
                // RTLD_NOLOAD gives a handle only if the library is already in the process, so
                // this check cannot load the plug-in by itself.
                if (!dlsym(plugin, "LumoReleaseYouMemory"))
                    problems.push_back("no teardown export");
                // The successful dlopen added a reference; this gives back just that one.
                dlclose(plugin);
            }
            else
                problems.push_back("the plug-in is not loaded");
            // A third load by the runtime's loader answers null and
            // registers nothing more.
            const size_t before = g_classes.size();
            if (loadDll("ks_c.lpl") != nullptr || g_classes.size() != before)
                problems.push_back("a later load registered again");
            for (const std::string& p : problems)
                std::fprintf(stderr, "problem: %s\n", p.c_str());
            std::fprintf(stderr, "problems=%zu classes=%zu\n", problems.size(), g_classes.size());
            std::exit(problems.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "problems=0 classes=" + std::to_string(expectedClasses.size()));
    // With an error code, a failed clean-up does not throw and so does not fail the test.
    std::error_code ec;
    fs::remove_all(folder, ec);
}

// The cursor generator draws the same bytes on every run, and those are the
// files built into the plug-in.
TEST(KscCursorGenerator, TwoRunsWriteTheSameBytes)
{
    const std::string a = makeTempFolder(), b = makeTempFolder();
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    for (const std::string& out : {a, b})
    {
        // The generator takes the output folder and the path of the source file to write. Both are
        // quoted so that a temporary path with spaces stays one argument.
        const std::string command =
            std::string("\"") + KSC_CURSOR_GENERATOR + "\" \"" + out + "\" \"" + out + "cursors.cpp\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // Two missing files would compare equal as empty strings, so the check that follows is what
    // proves something was written.
    EXPECT_EQ(readFile(a + "cursors.cpp"), readFile(b + "cursors.cpp"));
    EXPECT_FALSE(readFile(a + "cursors.cpp").empty());
    for (const CursorRow& row : kCursors)
    {
        const std::string first = readFile(a + row.name);
        ASSERT_FALSE(first.empty()) << row.name;
        EXPECT_EQ(first, readFile(b + row.name)) << row.name;
        // Comparing with the build's own output as well catches a generator that agrees with
        // itself but no longer matches the cursors made for the plug-in.
        EXPECT_EQ(first, readFile(std::string(KSC_BUILT_CURSORS) + "/" + row.name)) << row.name;
    }
    std::error_code ec;
    fs::remove_all(a, ec);
    fs::remove_all(b, ec);
}
} // namespace
