#pragma once
// The default ixobject implementation and the counted reference xref.
//
// Counting rule: an object starts at count 0 and belongs to the first xref
// that takes it; the release that brings the count to 0 deletes it through
// its virtual destructor. An object kept on the stack or inside another
// object gets one extra AddRef from its owner, so no release deletes it.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "ixobject.h"
#include "winmsgbox.h"
#include "winprocess.h"
#include "xprocess.h"

namespace xclass_detail
{
// Reports a release that took a count below 0 (a reference dropped that was
// never taken). Retry stops in an attached debugger and ends the process with
// the fatal status; Abort and Ignore go on. Answers 0. The text is built per
// call, so two threads reporting at once do not share a buffer.
inline int reportOverRelease(const char* file, int line, const char* func)
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "严重错误:\r\n  对象Release超界！\r\n  文件：%s\r\n  函数：%s\r\n  行号：%d",
                  file ? file : "", func ? func : "", line);
    if (MessageBoxA(nullptr, text, "错误报告", MB_ABORTRETRYIGNORE | MB_ICONERROR) == IDRETRY)
    {
        debugBreak();
        ExitProcess(platform_win::kFatalExitCode);
    }
    return 0;
}

// The name of T as the compiler spells it ("ixleaf", "TBDATA::CDBRow").
template <class T> constexpr std::string_view typeName()
{
    std::string_view pretty = __PRETTY_FUNCTION__;
    size_t start = pretty.find("T = ") + 4;
    size_t end = pretty.find_first_of(";]", start);
    return pretty.substr(start, end - start);
}
} // namespace xclass_detail

// The counting of ixobject over any interface I derived from it (ixobject
// itself, ixcallback ...). A copy starts with a count and flag of its own.
template <class I> class xobjectT : public I
{
public:
    xobjectT() = default;
    xobjectT(const xobjectT&) : I() {}
    xobjectT& operator=(const xobjectT&) { return *this; }

    void setReleaseFlag() override { m_releaseFlag.store(1); }
    int getReleaseFlag() override { return m_releaseFlag.load(); }
    int AddRef() override { return m_ref.fetch_add(1) + 1; }
    int getref() override { return m_ref.load(); }

    int release(const char* file, int line, const char* func) override
    {
        int count = m_ref.fetch_sub(1) - 1;
        if (count > 0)
            return count;
        if (count == 0)
        {
            delete this;
            return 0;
        }
        // Released more often than referenced: the object stays, its count
        // back at 0, so a later reference still counts correctly.
        m_ref.fetch_add(1);
        return xclass_detail::reportOverRelease(file, line, func);
    }

private:
    std::atomic<int32_t> m_ref{0};
    std::atomic<int32_t> m_releaseFlag{0};
};

class xobject : public xobjectT<ixobject>
{
};

// A counted reference: holds one reference to a T (an ixobject) or nothing.
// Releases name this header, the operation and the class for over-release
// reports, e.g. "xref<class ixleaf>::operator =".
template <class T> class xref
{
public:
    xref() : m_p(nullptr) {}
    xref(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    xref(const xref& other) : xref(other.m_p) {}
    xref(xref&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    ~xref()
    {
        if (m_p)
            m_p->release(__FILE__, 34, dtorText());
    }

    // The new object is referenced before the old one is released, so an
    // old object that owns the new one cannot take it down with it.
    xref& operator=(T* p)
    {
        if (p != m_p)
            rebind(p, 41);
        return *this;
    }
    xref& operator=(const xref& other)
    {
        if (this != &other && other.m_p != m_p)
            rebind(other.m_p, 51);
        return *this;
    }
    xref& operator=(xref&& other) noexcept
    {
        if (this != &other)
        {
            T* old = m_p;
            m_p = other.m_p;
            other.m_p = nullptr;
            if (old)
                old->release(__FILE__, 51, assignText());
        }
        return *this;
    }

    T* get() const { return m_p; }
    operator T*() const { return m_p; }
    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }

private:
    void rebind(T* p, int line)
    {
        if (p)
            p->AddRef();
        T* old = m_p;
        m_p = p;
        if (old)
            old->release(__FILE__, line, assignText());
    }

    // "xref<class " + the class name + the operation, built once per T.
    static const char* dtorText()
    {
        static const std::string text =
            "xref<class " + std::string(xclass_detail::typeName<T>()) + ">::~xref";
        return text.c_str();
    }
    static const char* assignText()
    {
        static const std::string text =
            "xref<class " + std::string(xclass_detail::typeName<T>()) + ">::operator =";
        return text.c_str();
    }

    T* m_p;
};
