// Position rules of child windows, kept in the window user-data store.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "winwindow.h"
#include "xmswndui.h"
#include "xmswnduserdata.h"

namespace
{
constexpr const char* kName = "AUTOSIZE";

struct Rule
{
    std::string expr[4];
    const Rule* self = nullptr; // marks a live rule
};

// Every rule made is owned here, so a value in a window's user data is read
// as a rule only when it is one of ours, and none is lost when a window goes
// away with its rule.
struct Rules
{
    std::mutex lock;
    std::map<const Rule*, std::unique_ptr<Rule>> live;
};

Rules& rules()
{
    static Rules r;
    return r;
}

const Rule* ruleOf(HWND window)
{
    auto* r = reinterpret_cast<const Rule*>(static_cast<uintptr_t>(xmswnduserdata::getUserData(window, kName)));
    if (!r)
        return nullptr;
    std::lock_guard<std::mutex> guard(rules().lock);
    return rules().live.count(r) && r->self == r ? r : nullptr;
}

void store(HWND window, const Rule* r)
{
    auto v = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(r));
    xmswnduserdata::setUserData(window, kName, static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32));
}

void release(HWND window, const Rule* r)
{
    store(window, nullptr);
    std::lock_guard<std::mutex> guard(rules().lock);
    rules().live.erase(r);
}

void layOut(HWND window, const Rule& r)
{
    RECT parent{};
    if (!GetClientRect(GetParent(window), &parent))
        return;
    const int w = parent.right - parent.left;
    const int h = parent.bottom - parent.top;
    // Copies: the window's own procedure may replace the rule while it moves.
    const std::string e[4] = {r.expr[0], r.expr[1], r.expr[2], r.expr[3]};
    SetWindowPos(window, nullptr, evalAutoSizeValue(e[0].c_str(), w), evalAutoSizeValue(e[1].c_str(), h),
                 evalAutoSizeValue(e[2].c_str(), w), evalAutoSizeValue(e[3].c_str(), h),
                 SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
}

struct Children
{
    HWND parent;
    std::vector<HWND> list;
};

BOOL collectChild(HWND child, LPARAM into)
{
    auto* c = reinterpret_cast<Children*>(into);
    if (GetParent(child) == c->parent)
        c->list.push_back(child);
    return TRUE;
}

// The direct children of a window, in order, as they are now.
std::vector<HWND> childrenOf(HWND window)
{
    Children c{window, {}};
    EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&c));
    return std::move(c.list);
}

BOOL layOutVisit(HWND child, LPARAM)
{
    // The enumeration reaches every descendant in pre-order, so a parent is
    // laid out before its children read its client size.
    if (const Rule* r = ruleOf(child))
        layOut(child, *r);
    return TRUE;
}

BOOL releaseVisit(HWND child, LPARAM)
{
    if (const Rule* r = ruleOf(child))
        release(child, r);
    return TRUE;
}

// The release walk. A child with a rule is released where it stands and the
// walk goes on below it. Below a child without a rule the branch is first
// laid out as a window's resize would lay it out (parents first, against
// their parents as they are then), and only then are its rules released.
void releaseUnder(HWND window)
{
    for (HWND c : childrenOf(window))
    {
        if (!IsWindow(c))
            continue;
        if (const Rule* r = ruleOf(c))
        {
            release(c, r);
            releaseUnder(c);
        }
        else
        {
            EnumChildWindows(c, layOutVisit, 0);
            EnumChildWindows(c, releaseVisit, 0);
        }
    }
}
} // namespace

void xmswndui::SetWndAutoRect(HWND window, const char* x, const char* y, const char* width, const char* height)
{
    if (!IsWindow(window))
        return;
    auto r = std::make_unique<Rule>();
    r->expr[0] = x ? x : "0";
    r->expr[1] = y ? y : "0";
    r->expr[2] = width ? width : "100%";
    r->expr[3] = height ? height : "100%";
    r->self = r.get();
    const Rule* old = ruleOf(window);
    const Rule* made = r.get();
    {
        std::lock_guard<std::mutex> guard(rules().lock);
        rules().live.emplace(made, std::move(r));
    }
    store(window, made);
    if (old)
    {
        std::lock_guard<std::mutex> guard(rules().lock);
        rules().live.erase(old);
    }
}

bool xmswndui::GetWndAutoRect(HWND window, std::string out[4])
{
    const Rule* r = ruleOf(window);
    if (!r)
        return false;
    std::lock_guard<std::mutex> guard(rules().lock);
    for (int i = 0; i < 4; ++i)
        out[i] = r->expr[i];
    return true;
}

void applyAutoSize(HWND window, bool releaseRules)
{
    if (releaseRules)
        releaseUnder(window);
    else
        EnumChildWindows(window, layOutVisit, 0);
}

int evalAutoSizeValue(const char* expression, int extent)
{
    if (!expression)
        return 0;
    const char* pct = std::strchr(expression, '%');
    if (!pct)
        return std::atoi(expression);
    const long long v = std::atoll(std::string(expression, pct).c_str()) * extent / 100;
    return static_cast<int>(v + (pct[1] ? std::atoi(pct + 1) : 0));
}
