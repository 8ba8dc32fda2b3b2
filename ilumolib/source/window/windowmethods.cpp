// The window's script dispatcher: one member table whose rows keep the
// order of the window's vocabulary; the family of loading and start-up
// methods lives here.
#include <string>
#include <vector>

#include "codepage.h"
#include "ixleaf.h"
#include "ixprobe.h"
#include "itemdiag.h"
#include "itemevent.h"
#include "lumofile.h"
#include "qfxmodule.h"
#include "runtimestart.h"
#include "window.h"

using script::MemberArgs;
using script::MemberEntry;
using script::Ret;
using qfx_singlebyte::XString;

// The property writes (windowgeometry.cpp).
std::vector<MemberEntry> windowPropertyRows();
// The shape, display and frame-rate family (windowshape.cpp).
std::vector<MemberEntry> windowShapeRows();
// The host, system, input and translation family (windowhost.cpp).
std::vector<MemberEntry> windowHostRows();
// The debugging methods (windowdebugmethods.cpp).
std::vector<MemberEntry> windowDebuggingRows();

namespace
{
using M = script::Members<Window>;

// Every name the window answers, in the order its dispatcher tests them.
constexpr const char* kVocabulary[] = {
    "GetProcessName", "onlysystemwnd", "fps", "title", "wndborder", "load", "STOPAUTOLOADDLL", "callFunByThread",
    "getCmdString", "OPENDEBUGKEY", "runjscript", "regrunbylumo2", "connecturltolumo2", "setClipBoardData",
    "getClipBoardData", "updatelock", "setUiScall", "IsForegroundWindow", "updateunlock", "minwnd", "__asm_int_3",
    "getupdatedelay", "getupdatemaxdelay", "getfps", "REGUSEKEY", "getbinpath", "getlumodllpath", "enablewndsysmsg",
    "SetWindowLong", "willShowAllItemInMem", "wndsize", "centerToScreen", "setWaiMsg", "SHOWMEN", "loadfile",
    "deflpk", "SetThreadPriority", "EnableCheckFileModify", "SetWindowExit", "setwndactive", "setAutoFreeFileTime",
    "GetTaskBarRect", "GetAutoHideBar", "openmemlog", "GetWindowOffSize", "DomainNameToIP", "GetFileSize",
    "xmallocshare", "releaseAllMemFile", "Translate", "Translate2", "LoadTranslateFile", "showhascodestr"};

std::string textOf(MemberArgs& a, int i)
{
    return std::string(a.text(i));
}

// The name after the program path's last separator; empty when there is
// none or it is 260 bytes or longer.
std::string processName()
{
    const std::string path = qfxGetProgramPath();
    const char* slash = strrchrDbcs(path.c_str(), '/');
    const char* backslash = strrchrDbcs(path.c_str(), '\\');
    const char* last = slash > backslash ? slash : backslash;
    if (!last)
        return {};
    const std::string name(last + 1);
    return name.size() >= 260 ? std::string() : name;
}

// A plug-in name goes to the loader; every other load is the item's.
Ret load(Window&, MemberArgs& a)
{
    const std::string name = a.count() >= 1 ? textOf(a, 0) : std::string();
    if (name.empty() || (name.find(".dll") == std::string::npos && name.find(".lpl") == std::string::npos))
        return Ret::norun();
    loadDll(name.c_str());
    return Ret::ok();
}

// Loads the file once through the file system, so what it keeps of a
// loaded file stays.
Ret loadfile(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    File file(textOf(a, 0).c_str(), "rb");
    return Ret::ok();
}

Ret deflpk(Window&, MemberArgs& a)
{
    if (a.count() < 2)
        return Ret::err();
    XString folder(textOf(a, 0).c_str());
    XString package(textOf(a, 1).c_str());
    File::getFullFileName(folder);
    File::getFullFileName(package);
    ixleafFactory::getInstance()->command("deflpk", folder, package);
    return Ret::ok();
}

Ret setWaiMsg(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    setStartAppMsg(textOf(a, 0).c_str());
    return Ret::ok();
}

Ret runtimeFolder(Window&, MemberArgs&)
{
    return Ret::text(File::GetLumoDllPath());
}

Ret getFileSize(Window&, MemberArgs& a)
{
    if (a.count() != 1)
        return Ret::err();
    return Ret::integer(getDiskFileSize(textOf(a, 0).c_str()));
}

Ret enableCheckFileModify(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int on = static_cast<int>(a.toLong(0));
    setCheckFileOn(on != 0);
    ixprobe::getInstance()->trace("EnableCheckFileModify:%d", on);
    return Ret::ok();
}

Ret setAutoFreeFileTime(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    const int time = static_cast<int>(a.toLong(0));
    ixleafFactory::getInstance()->getMemFiles()->setAutoFreeTime(time);
    ixprobe::getInstance()->trace("设置无效文件释放时间:%d\r\n", time);
    return Ret::ok();
}

// Answers the error result after the release: scripts rely on it.
Ret releaseAllMemFile(Window&, MemberArgs&)
{
    ixleafFactory::getInstance()->getMemFiles()->releaseAll();
    return Ret::err();
}

// The live-item register's switch (the debugging family).
Ret recordAllItems(Window&, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    willShowAllItemInMem(static_cast<int>(a.toLong(0)));
    return Ret::ok();
}

std::vector<MemberEntry> loadingRows()
{
    return {
        M::method("GetProcessName", [](Window&, MemberArgs&) { return Ret::text(processName()); })
            .doc("() the program's file name, without its folder"),
        M::method("load", load)
            .doc("(plug-in) loads a plug-in library (a name ending in .dll or .lpl); other names load a page "
                 "as an item does"),
        M::method("STOPAUTOLOADDLL", [](Window&, MemberArgs&) { return Ret::ok(); }).doc("() does nothing"),
        M::method("getCmdString", [](Window&, MemberArgs&) { return Ret::text(getKeptCmdLine()); })
            .doc("() the command line the program was started with"),
        M::method("getbinpath", runtimeFolder).doc("() the folder the runtime was started from"),
        M::method("getlumodllpath", runtimeFolder).doc("() the same as getbinpath"),
        M::method("setWaiMsg", setWaiMsg).doc("(text) the message shown while the program starts"),
        M::method("loadfile", loadfile)
            .doc("(file) reads the file once through the game's file system, so it is ready when needed"),
        M::method("deflpk", deflpk).doc("(folder, package) packs the folder into a package file"),
        M::method("EnableCheckFileModify", enableCheckFileModify)
            .doc("(on) switches the watches on changed files (checkfilemodify, loadex...) on or off"),
        M::method("setAutoFreeFileTime", setAutoFreeFileTime)
            .doc("(seconds) files kept in memory and unused this long are freed"),
        M::method("GetFileSize", getFileSize).doc("(file) the size of a file on disk in bytes"),
        M::method("releaseAllMemFile", releaseAllMemFile).doc("() frees every file kept in memory"),
        M::method("willShowAllItemInMem", recordAllItems)
            .doc("(on) keeps a register of every live item, for the debug window"),
    };
}

// The rows of every family, in the vocabulary's order; a name no family
// fills yet goes on to the item.
std::vector<MemberEntry> windowRows()
{
    std::vector<MemberEntry> families = loadingRows();
    for (const MemberEntry& e : windowShapeRows())
        families.push_back(e);
    for (const MemberEntry& e : windowHostRows())
        families.push_back(e);
    for (const MemberEntry& e : windowDebuggingRows())
        families.push_back(e);
    std::vector<MemberEntry> rows;
    for (const char* name : kVocabulary)
        for (const MemberEntry& e : families)
            if (std::string_view(e.name) == name)
                rows.push_back(e);
    for (const MemberEntry& e : windowPropertyRows())
        rows.push_back(e);
    return rows;
}
} // namespace

const script::MemberTable& Window::scriptMemberTable()
{
    static const script::MemberTable t = script::MemberTable::make<Window, Item>(windowRows());
    return t;
}

const script::MemberTable* Window::script_memberTable()
{
    return &Window::scriptMemberTable();
}

script::CFUNRESULT Window::script_callfunc(int id, const script::Argument& args, script::CLALLFUNEXDATA* extra)
{
    script::CFUNRESULT r;
    if (Window::scriptMemberTable().call(*this, id, args, extra, r))
        return r;
    return Item::script_callfunc(id, args, extra);
}
