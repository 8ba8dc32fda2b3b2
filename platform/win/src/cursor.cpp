// Cursors: standard shapes, module cursors registered by number and
// animated cursors read from module resource data. A cursor handle names a
// shape or holds frames; the headless back-end shows nothing, tests read
// the name, the frames and the step on show.
#include "winanicursor.h"
#include "wincursor.h"
#include "winstate.h"

using namespace platform_win::detail;

namespace
{
const char* standardName(int id)
{
    switch (id)
    {
    case 32512:
        return "arrow";
    case 32513:
        return "ibeam";
    case 32514:
        return "wait";
    case 32515:
        return "cross";
    case 32516:
        return "uparrow";
    case 32642:
        return "sizenwse";
    case 32643:
        return "sizenesw";
    case 32644:
        return "sizewe";
    case 32645:
        return "sizens";
    case 32646:
        return "sizeall";
    case 32648:
        return "no";
    case 32649:
        return "hand";
    case 32650:
        return "appstarting";
    case 32651:
        return "help";
    default:
        return nullptr;
    }
}

HCURSOR newCursorLocked(std::string_view name)
{
    auto c = std::make_unique<CursorRec>();
    c->name = std::string(name);
    return reinterpret_cast<HCURSOR>(state().cursors.add(std::move(c)));
}
} // namespace

HCURSOR LoadCursorA(HINSTANCE module, LPCSTR name)
{
    if (!IS_INTRESOURCE(name))
    {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    int id = static_cast<int>(reinterpret_cast<ULONG_PTR>(name));
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!module)
    {
        const char* shape = standardName(id);
        if (!shape)
        {
            SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
            return nullptr;
        }
        // Standard cursors are shared: every load answers the same handle.
        HCURSOR& c = s.standardCursors[id];
        if (!c)
            c = newCursorLocked(shape);
        return c;
    }
    auto it = s.moduleCursors.find({raw(module), id});
    if (it != s.moduleCursors.end())
        return it->second;
    // Resource data is read on its first load; later loads share the handle.
    auto data = s.moduleCursorData.find({raw(module), id});
    if (data == s.moduleCursorData.end())
    {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto ani = std::make_shared<platform_win::AniCursor>();
    if (!platform_win::ReadAniCursor(data->second.data(), data->second.size(), *ani))
    {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    HCURSOR c = newCursorLocked("animated");
    if (CursorRec* rec = s.cursors.find(raw(c)))
        rec->ani = std::move(ani);
    s.moduleCursors[{raw(module), id}] = c;
    return c;
}

HICON LoadIconA(HINSTANCE module, LPCSTR name)
{
    static const char* const names[] = {"icon:application", "icon:error", "icon:question", "icon:warning",
                                        "icon:information"};
    int id = IS_INTRESOURCE(name) ? static_cast<int>(reinterpret_cast<ULONG_PTR>(name)) : 0;
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (module)
    {
        auto it = s.moduleIcons.find({raw(module), id});
        if (it != s.moduleIcons.end())
            return it->second;
    }
    if (module || id < 32512 || id > 32516)
    {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Icons share the cursor table; their numbers are kept apart from the cursors'.
    HCURSOR& c = s.standardCursors[-id];
    if (!c)
        c = newCursorLocked(names[id - 32512]);
    return c;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    HCURSOR old = s.currentCursor;
    CursorRec* rec = cursor ? s.cursors.find(raw(cursor)) : nullptr;
    s.currentCursor = rec ? cursor : nullptr;
    // An animation starts over when its cursor comes on show.
    if (rec && cursor != old)
        rec->shownSince = nowLocked();
    desktopChangedLocked();
    return old;
}

HCURSOR GetCursor()
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    return s.currentCursor;
}

int ShowCursor(BOOL show)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    s.cursorShowCount += show ? 1 : -1;
    desktopChangedLocked();
    return s.cursorShowCount;
}

namespace
{
// The handle of a module's resource number takes the name; made when new.
void registerNamed(std::map<std::pair<uintptr_t, int>, HCURSOR> State::*table, HINSTANCE module, int id,
                   std::string_view name)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    HCURSOR& c = (s.*table)[{raw(module), id}];
    if (CursorRec* existing = c ? s.cursors.find(raw(c)) : nullptr)
        existing->name = std::string(name);
    else
        c = newCursorLocked(name);
}
} // namespace

namespace platform_win
{
void RegisterModuleCursor(HINSTANCE module, int id, std::string_view name)
{
    registerNamed(&State::moduleCursors, module, id, name);
}

void RegisterModuleIcon(HINSTANCE module, int id, std::string_view name)
{
    registerNamed(&State::moduleIcons, module, id, name);
}

std::string CursorName(HCURSOR cursor)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    CursorRec* c = cursor ? s.cursors.find(raw(cursor)) : nullptr;
    return c ? c->name : std::string();
}

HCURSOR CurrentCursor()
{
    return GetCursor();
}

void RegisterModuleCursorData(HINSTANCE module, int id, const void* data, size_t size)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    const auto* bytes = static_cast<const uint8_t*>(data);
    s.moduleCursorData[{raw(module), id}].assign(bytes, bytes + (bytes ? size : 0));
    // A handle made from earlier data no longer stands for this number.
    s.moduleCursors.erase({raw(module), id});
}

std::optional<AniCursor> CursorAnimation(HCURSOR cursor)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    CursorRec* c = cursor ? s.cursors.find(raw(cursor)) : nullptr;
    if (!c || !c->ani)
        return std::nullopt;
    return *c->ani;
}

int CursorCurrentStep(HCURSOR cursor)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    CursorRec* c = cursor ? s.cursors.find(raw(cursor)) : nullptr;
    if (!c || !c->ani || cursor != s.currentCursor)
        return 0;
    return AniStepAt(*c->ani, nowLocked() - c->shownSince);
}
} // namespace platform_win
