// A host that links nothing of the runtime: it loads the library by its file
// name and talks to it through the C exports only, as the launcher does.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
// Loads the library on the first call and hands the same handle to each later one, so the
// load-time state that the tests read is set up once per process. A failed load is kept as null
// too, which is why the tests assert on the handle before anything else.
void* runtime()
{
    // RTLD_NOW resolves the library's undefined functions during dlopen, so a missing one fails
    // here and not at a later call. RTLD_LOCAL keeps its symbols out of the global lookup scope,
    // so the test has to go through dlsym with this handle.
    static void* handle = dlopen(LUMO2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// Looks up an export by its exact, possibly mangled, name and casts the address to T without any
// type check, so T must match what the library defines. For a variable the address is that of the
// variable itself, so T is a pointer to its type. The answer is null when the library did not load
// or the name is not exported; callers check that before using it.
template <class T> T symbol(const char* name)
{
    void* address = runtime() ? dlsym(runtime(), name) : nullptr;
    return reinterpret_cast<T>(address);
}
} // namespace

TEST(RuntimeLoad, WhatExistsRightAfterLoad)
{
    ASSERT_NE(runtime(), nullptr) << dlerror();

    // Nothing else of this process drew an event id: the runtime's first is
    // the focus event, then the exported ids.
    auto* setFocus = symbol<const uint32_t*>("_ZN9ItemEvent14EVENT_SETFOCUSE");
    auto* mouse = symbol<const uint32_t*>("_ZN5Event11EVENT_MOUSEE");
    auto* saveFile = symbol<const uint32_t*>("_ZN5Event15EVENT_SAVE_FILEE");
    ASSERT_NE(setFocus, nullptr);
    ASSERT_NE(mouse, nullptr);
    ASSERT_NE(saveFile, nullptr);
    EXPECT_EQ(*setFocus, 101u);
    EXPECT_EQ(*mouse, 102u);
    EXPECT_EQ(*saveFile, 132u);
    // The exported ids in their order, one after the other.
    // clang-format off
    const char* const exported[] = {
        "EVENT_MOUSE", "EVENT_SENDUSECLIP", "EVENT_OUTOTHERSHAR", "EVENT_WNDPAINT", "EVENT_DELOBJECT",
        "EVENT_GETMAXOBJSZ", "EVENT_GETTYPESETITEM", "EVENT_TITEMDRAW", "EVENT_POINTIN", "EVENT_GETFIRSTSHOW",
        "EVENT_SAVEXML", "EVENT_GETSTRING", "EVENT_GETDOCSIZE", "EVENT_CHGWND", "EVENT_IOP2P", "EVENT_MOVPOS",
        "EVENT_SCRIPTCALLSUB", "EVENT_FUN", "EVENT_FUNTOALLSUB", "EVENT_RECORD", "EVENT_MOUSE_LDWON",
        "EVENT_MOUSE_LUP", "EVENT_MOUSE_LUP_LOST", "EVENT_MOUSE_RDWON", "EVENT_MOUSE_RUP", "EVENT_MOUSE_LDB",
        "EVENT_MOUSE_RDB", "EVENT_MOUSE_MOV", "EVENT_DBASE_COM", "EVENT_PROPERTY_EDIT", "EVENT_SAVE_FILE"};
    // clang-format on
    uint32_t expected = *setFocus;
    // Walks the names in declaration order while the expected id grows by one from the focus
    // event's 101. The 31 names therefore take 102 to 132, and a name added, dropped or moved in
    // the runtime shows up as a mismatch here.
    for (const char* name : exported)
    {
        // Builds the Itanium C++ ABI name of a static member of Event, where each name part is
        // preceded by its length. EVENT_MOUSE has 11 characters, which gives
        // _ZN5Event11EVENT_MOUSEE, the same symbol as looked up by hand above.
        const std::string mangled = "_ZN5Event" + std::to_string(std::strlen(name)) + name + "E";
        auto* id = symbol<const uint32_t*>(mangled.c_str());
        ASSERT_NE(id, nullptr) << name;
        EXPECT_EQ(*id, ++expected) << name;
    }

    // The symbol's address is that of the global pointer, not of the object. The first check shows
    // that the variable is exported, the second that loading alone has already filled it.
    auto* soundMgr = symbol<void* const*>("g_SoundMgr");
    ASSERT_NE(soundMgr, nullptr);
    EXPECT_NE(*soundMgr, nullptr);

    // The item tree's clock runs from the load on.
    auto* curTime = symbol<const int64_t*>("_ZN6Window7CURTIMEE");
    ASSERT_NE(curTime, nullptr);
    EXPECT_GT(*curTime, 0);

    auto basePath = symbol<const char* (*)()>("_ZN4File11getBasePathEv");
    ASSERT_NE(basePath, nullptr);
    EXPECT_STREQ(basePath(), "./");

    auto itemFun = symbol<int (*)(int, const char*, const char**)>("LUMO_ITEM_FUN");
    ASSERT_NE(itemFun, nullptr);
    const char* p = nullptr;
    const std::string atLoad = "初始化系统。";
    // The answer is the length of the text in bytes, not in characters: the six characters take
    // three bytes each in UTF-8, so 18 is expected. The text itself comes back through the third
    // argument.
    EXPECT_EQ(itemFun(0, "startappmsg", &p), static_cast<int>(atLoad.size()));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), atLoad);
}

TEST(RuntimeLoad, TheExportsBeforeAnyStart)
{
    ASSERT_NE(runtime(), nullptr) << dlerror();
    auto itemFun = symbol<int (*)(int, const char*, const char**)>("LUMO_ITEM_FUN");
    auto prc = symbol<const char* (*)(const char*)>("lumodllprc");
    auto lml = symbol<const char* (*)(const char*)>("lml");
    auto getObject = symbol<void* (*)(const char*)>("LUMO_GETOBJECT");
    auto wndPrc = symbol<int32_t (*)(unsigned, uintptr_t, intptr_t)>("LUMO_SCREENWNDPRC");
    auto active = symbol<int (*)()>("LUMO_GETDLLACTIVE");
    auto close = symbol<void (*)()>("LUMO_CLOSE");
    // Casts the exports to plain addresses so that one loop can check them. The assertion ends the
    // test before a null pointer could be called below. startdll, LUMO_MAIN and LUMO_DLLMAIN are
    // looked up here but not called, since this test is about the state before a start.
    for (void* f : {reinterpret_cast<void*>(itemFun), reinterpret_cast<void*>(prc), reinterpret_cast<void*>(lml),
                    reinterpret_cast<void*>(getObject), reinterpret_cast<void*>(wndPrc),
                    reinterpret_cast<void*>(active), reinterpret_cast<void*>(close), symbol<void*>("startdll"),
                    symbol<void*>("LUMO_MAIN"), symbol<void*>("LUMO_DLLMAIN")})
        ASSERT_NE(f, nullptr);

    // A marker value: if either of the next two calls stored something through the pointer, the
    // comparison after them would no longer find "kept". The calls also tell two refusals apart, 0
    // for another first argument and -2 for a name that differs in case.
    const char* p = "kept";
    EXPECT_EQ(itemFun(1, "startappmsg", &p), 0);
    EXPECT_EQ(itemFun(0, "StartAppMsg", &p), -2);
    EXPECT_STREQ(p, "kept");

    EXPECT_STREQ(prc("getprcmsg"), "初始化系统。");
    EXPECT_STREQ(prc("showexe"), "");
    // A command that is not known gets the text "no", whereas showexe above is answered with an
    // empty string. Neither answer is a null pointer, which EXPECT_STREQ would report as different
    // from both.
    EXPECT_STREQ(prc("anything"), "no");
    EXPECT_STREQ(lml("(((( not a script"), "true");
    EXPECT_EQ(getObject("x"), nullptr);
    EXPECT_EQ(wndPrc(0, 5, 7), 0);
    EXPECT_EQ(active(), 0);
    // Closing a runtime that was not started has to return normally. There is no result to
    // compare, so a crash is what would fail the test.
    close();
}

namespace
{
// Repeats the layout of the runtime's own record, because the table is read through a bare pointer
// with no shared header. Order and types of the fields must change together with the runtime's, or
// the loop over the table reads wrong memory.
struct InternedName
{
    const char* className;
    const char* name;
    int id;
};

// The vocabulary of the item classes, as the runtime interns it at load.
// clang-format off
const char* const kItemNames[][2] = {
    {"Item",
     "tos tos_new setFocus focus BASEPATH src setsrc group setgroup drag setdrag exit timer settimer killtimer "
     "cursor setcursor name setname delaydel del alert print fly fly2 snd_max_volume snd_volume snd_pan snd_loop "
     "snd snd_stop media_max_volume media media_file media_play media_resume media_stop too toc "
     "AutoNetFunToAllSub flyto setParamTimer printf SETSERVER replaceSrc funtosub LUMOSETLOG movetocursor "
     "outAllShar find delallchild id capturemouse SaveRecord parent CSSCLASS class new hscroll vscroll objecttype "
     "enablechild scroll LUMOLOG LUMOOPENLOG CHECKUPDATEDELAY toEncode unEncode scriptprcallsub scriptprcallsub2 "
     "scriptprc timer2 settimer2 tog funtoallsub NEW SaveToFile OpenWeb enableupdate"},
    {"Item2D",
     "pos setpos setoffset offset moveview moveviewto border bkcolor setbkcolor bgcolor bgColor setbgcolor size "
     "setsize fillimg sizeex setsizeex halign sethalign valign setvalign color setcolor alpha setalpha visible "
     "setvisible show zoom zoomto rotate scrollto width height enableclip zindex z-index bksize enablerepaintctrl "
     "font SmoothScroll _isrect left display top align bordercolor style graytype txtborder text-anti anti pos3d "
     "moveTo showscrollbar leftscrollbar bottommargin margin-bottom margin_bottom rightmargin margin-right "
     "margin_right topmargin margin-top margin_top leftmargin margin-left margin_left creategraph repaint move "
     "clipani addaniframe autoscale keycolor background flip OnMouseOut OnMouseOver OnMouseUpL OnRBDClick "
     "OnLBDClick OnMouseDownR regprc OnMouseDownL OnMouseUpR"},
    {"ItemSystem", "delAllSubBySubName appendString delAllSubByName enableUpdate checkUpdateSpeed"},
    {"Sound", "volume"},
    {"Window", "wndsize wndborder title onlysystemwnd fps centerToScreen load STOPAUTOLOADDLL GetProcessName"},
};
// clang-format on
} // namespace

// Checks the table in two directions: each row's id must equal what hascord answers for its name,
// and each word listed in kItemNames must have a row under its class. Rows for further names or
// classes are accepted, so the runtime may intern more than is listed here.
TEST(RuntimeLoad, EveryNameIsInternedAtLoadAsItsId)
{
    ASSERT_NE(runtime(), nullptr) << dlerror();
    // The digits run together in this name: 5 belongs to lumo2, and 13 is the length of
    // internedNames. The trailing Pm is a pointer to unsigned long, which is what size_t is on
    // 64-bit Linux.
    auto names = symbol<const InternedName* (*)(size_t*)>("_ZN5lumo213internedNamesEPm");
    auto hascord = symbol<int (*)(const char*, int)>("_ZN6System7hascordEPKci");
    ASSERT_NE(names, nullptr);
    ASSERT_NE(hascord, nullptr);
    size_t count = 0;
    const InternedName* table = names(&count);
    std::map<std::string, int> interned; // "class.name" -> id
    for (size_t i = 0; i < count; ++i)
    {
        EXPECT_EQ(table[i].id, hascord(table[i].name, -1)) << table[i].className << "." << table[i].name;
        interned[std::string(table[i].className) + "." + table[i].name] = table[i].id;
    }
    for (const auto& row : kItemNames)
    {
        std::string words = row[1];
        // Splits the list at single blanks. For "tos tos_new" the first word ends at 3, gives the
        // key "Item.tos" and moves on to 4. The last word ends at the string's size, so the next
        // position lies past it and the loop stops. Two blanks in a row would produce an empty
        // word and fail the check.
        for (size_t at = 0; at < words.size();)
        {
            size_t end = words.find(' ', at);
            if (end == std::string::npos)
                end = words.size();
            const std::string key = std::string(row[0]) + "." + words.substr(at, end - at);
            EXPECT_EQ(interned.count(key), 1u) << key;
            at = end + 1;
        }
    }
    // A name of several classes has one id.
    const int scroll = hascord("scroll", -1);
    // ScrollBar and iframe are not in kItemNames, so their rows are checked by name only here. The
    // map's index operator yields 0 for a missing key, which would then be compared with the id.
    EXPECT_EQ(interned["Item.scroll"], scroll);
    EXPECT_EQ(interned["ScrollBar.scroll"], scroll);
    EXPECT_EQ(interned["iframe.scroll"], scroll);
    EXPECT_NE(scroll, hascord("Scroll", -1));
}

namespace
{
// The folder of the unload test, made by the test and handed to the child
// that re-runs it.
std::string unloadFolder()
{
    // The death test's child runs this function again. It inherits the variable set by the parent
    // and so gets the same folder, instead of making a second one whose log the parent would not
    // read.
    if (const char* made = std::getenv("LUMO2_UNLOAD_DIR"))
        return made;
    std::string name = (std::filesystem::temp_directory_path() / "lumo2unloadXXXXXX").string();
    // mkdtemp replaces the six X characters in the string's own buffer, so the string has to be
    // writable. An empty result tells the caller that no folder could be made.
    if (!mkdtemp(name.data()))
        return {};
    name += "/";
    setenv("LUMO2_UNLOAD_DIR", name.c_str(), 1);
    // The module loaded by the start script finds the log through this variable as well. It shares
    // no code with the test, so the environment is how both come to write to one file.
    setenv("LUMO2_UNLOAD_LOG", (name + "unload.log").c_str(), 1);
    return name;
}

// Lives in this program, so it still runs while the runtime goes.
void logStep(const char* step)
{
    // Opens, appends and closes for each step, so the lines of this program and of the module land
    // in the order of the calls and nothing is left in a buffer at exit. A failure stays silent
    // here; the missing line then breaks the counts in the test.
    const char* log = std::getenv("LUMO2_UNLOAD_LOG");
    const int fd = log ? open(log, O_WRONLY | O_CREAT | O_APPEND, 0600) : -1;
    if (fd < 0)
        return;
    const std::string line = std::string(step) + "\n";
    const ssize_t written = write(fd, line.data(), line.size());
    (void)written;
    close(fd);
}
} // namespace

// A fresh process starts the runtime through its export with a start script
// that loads a module publishing LumoReleaseYouMemory, ends it normally (a
// quit message waits in the queue), unloads it and exits.
TEST(RuntimeUnload, AfterANormalEndTheShutdownRanOnceAndTheExitChangesNothing)
{
    // In this style the child executes the test program anew and runs this test from its top up to
    // the death statement. The runtime is thus loaded into a fresh process, and the preparation
    // below runs in both processes, so it has to tolerate folders and files that are already
    // there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = unloadFolder();
    ASSERT_FALSE(folder.empty());
    std::filesystem::create_directories(folder + "work");
    std::filesystem::create_directories(folder + "plugins");
    std::ofstream(folder + "work/t.gml", std::ios::binary) << "STOPAUTOLOADDLL\nload(\"rel.lpl\");\n";
    std::filesystem::copy_file(LUMO2_RELEASE_PLUGIN, folder + "plugins/rel.lpl",
                               std::filesystem::copy_options::overwrite_existing);
    // Starts with an empty log. The parent gets here before the child is started, and the child
    // before it writes its first step, so no recorded step is lost.
    std::filesystem::remove(folder + "unload.log");
    // Runs in the child. The codes 2, 3 and 4 tell a missing work folder, a failed load and a
    // missing export apart from the expected 0. The watch is set and the quit message posted
    // before the start export is called, because that call returns only after the main loop has
    // ended.
    EXPECT_EXIT(
        {
            if (chdir((folder + "work").c_str()) != 0)
                std::exit(2);
            void* lib = dlopen(LUMO2_LIBRARY, RTLD_NOW | RTLD_LOCAL);
            if (!lib)
                std::exit(3);
            auto watch = reinterpret_cast<void (*)(void (*)(const char*))>(
                dlsym(lib, "_ZN5lumo214setUnloadWatchEPFvPKcE"));
            auto pluginFolder = reinterpret_cast<void (*)(const char*)>(dlsym(lib, "_Z15setPluginFolderPKc"));
            auto postQuit = reinterpret_cast<void (*)(int)>(dlsym(lib, "_Z15PostQuitMessagei"));
            auto dllMain = reinterpret_cast<int (*)(char*)>(dlsym(lib, "LUMO_DLLMAIN"));
            if (!watch || !pluginFolder || !postQuit || !dllMain)
                std::exit(4);
            watch(&logStep);
            pluginFolder((folder + "plugins").c_str());
            postQuit(0);
            char cmd[] = "lumo2:;t.gml";
            const int answer = dllMain(cmd);
            logStep(answer == 0 ? "main returned" : "main failed");
            dlclose(lib);
            logStep("closed");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");

    // Back in the parent, after the child has exited. The steps are kept in order for the checks
    // on sequence and counted by text for the checks on number; a step that was not logged counts
    // as 0.
    std::ifstream in(folder + "unload.log");
    std::vector<std::string> steps;
    std::map<std::string, int> counts;
    for (std::string line; std::getline(in, line);)
    {
        steps.push_back(line);
        ++counts[line];
    }
    std::string all;
    for (const std::string& step : steps)
        all += step + "; ";
    SCOPED_TRACE(all);
    EXPECT_EQ(counts["shutdown"], 1);
    EXPECT_EQ(counts["release"], 1);
    EXPECT_EQ(counts["main returned"], 1);
    EXPECT_EQ(counts["sound manager destroyed"], 1);
    EXPECT_EQ(counts["shutdown skipped at exit"], 0);
    // The main thread's end, the unload step and the exit guard all found
    // it done.
    EXPECT_GE(counts["shutdown done before"], 2);
    // The shutdown (and the module's release in it) came with the main
    // loop's end, before the start export returned.
    ASSERT_GE(steps.size(), 3u);
    EXPECT_EQ(steps[0], "shutdown");
    EXPECT_EQ(steps[1], "release");
    EXPECT_EQ(steps[2], "main returned");
    std::error_code ec;
    // The overload with an error code does not throw, so a folder that cannot be removed does not
    // fail the test.
    std::filesystem::remove_all(folder, ec);
}
