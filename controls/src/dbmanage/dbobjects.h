#pragma once
// What the database script objects (row, table, field binding) share: the
// reading of script arguments as the database wants them, and
// the safe dropping of views that may be sending a notice.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lmlscript.h"
#include "lumo2ctrl_api.h"
#include "scrivomembers.h"
#include "tbdata.h"

namespace dbobjects
{
// A script integer as the database's 32-bit fields take it.
inline int32_t argInt(script::MemberArgs& a, int i)
{
    return int32_t(a.toLong(i));
}

inline std::string argText(script::MemberArgs& a, int i)
{
    return std::string(a.text(i));
}

// A signed decimal 64-bit number at the start of text: leading blanks and a
// sign allowed, reading stops at the first other character, 0 without
// digits.
inline int64_t readBigInt(const std::string& text)
{
    return std::strtoll(text.c_str(), nullptr, 10);
}

// A field's value as the database writes it as text, read into a buffer of
// the given size that starts empty.
inline std::string fieldText(const TBDATA::CDBRow* row, int field, size_t size)
{
    std::vector<char> buf(size, '\0');
    if (row)
        row->GetDataToString(field, buf.data(), int32_t(size));
    buf.back() = '\0';
    return std::string(buf.data());
}

// A property of the same name as a method: the assigned text split by the
// type letters into an argument list and handed to the method as a script
// call would; the method's answer is dropped and the write counts as done.
template <class Obj>
bool runAsMethod(Obj& obj, script::MemberArgs& a, const char* types,
                 script::Ret (*method)(Obj&, script::MemberArgs&))
{
    VREF value = a.value(0);
    script::ARGS* list = LmlScript::GetArgument(types, value.get());
    if (list)
    {
        script::Argument args = *list;
        script::MemberArgs split(args, nullptr);
        method(obj, split);
        LmlScript::DelArgs(list);
    }
    return true;
}

// Views a listener lets go of. A view that is sending a notice to this
// listener must outlive the notice (it walks its listener list after each
// call), so a view dropped while a notice runs is kept here until the
// listener is next outside any notice.
class RetiredViews
{
public:
    void enter() { ++m_depth; }
    void leave() { --m_depth; }
    bool inNotice() const { return m_depth > 0; }
    // Takes over the reference; dropped now unless a notice is running.
    void retire(xref<TBDATA::CDBTable>& view)
    {
        if (!view)
            return;
        if (inNotice())
            m_views.push_back(view);
        view = nullptr;
    }
    // Drops what was kept, once no notice runs.
    void flush()
    {
        if (!inNotice())
            m_views.clear();
    }

private:
    int m_depth = 0;
    std::vector<xref<TBDATA::CDBTable>> m_views;
};

// Counts a notice while it runs.
class NoticeScope
{
public:
    explicit NoticeScope(RetiredViews& views) : m_views(views) { m_views.enter(); }
    ~NoticeScope() { m_views.leave(); }
    NoticeScope(const NoticeScope&) = delete;
    NoticeScope& operator=(const NoticeScope&) = delete;

private:
    RetiredViews& m_views;
};
} // namespace dbobjects
