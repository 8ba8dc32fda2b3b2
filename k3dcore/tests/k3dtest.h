#pragma once
// What the engine tests share: chain members that record the calls they
// get, and the trace output caught in memory.
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "d3d9layer.h"
#include "k3ddevice.h"
#include "k3dfont.h"
#include "k3dresmgr.h"
#include "qfxmemfile.h"
#include "qfxtrace.h"
#include "winapi.h"

namespace k3dtest
{
// A single-byte font of the face every font test draws with ("宋体"),
// made for about glyphs glyphs.
inline REF<k3d::_FontA> SongFontA(k3d::_Device& device, LONG height, LONG weight, int glyphs)
{
    REF<k3d::_FontA> font = k3d::_HlpCreateFontA(&device);
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::strcpy(lf.lfFaceName, "宋体");
    EXPECT_EQ(font->InitObjects(&lf, 0, glyphs), 1);
    return font;
}

// A chain member that writes "<name>:<operation>" into a shared log.
class Member : public k3d::ResChain
{
public:
    Member(k3d::_Device* device, std::string name, std::vector<std::string>* log = nullptr,
           VIUnknown* outer = nullptr)
        : ResChain(device, outer), m_name(std::move(name)), m_log(log)
    {
    }
    int RestoreObjects() override { return Note("restore"); }
    int InvalidateObjects() override { return Note("invalidate"); }
    int DeleteObjects() override { return Note("delete"); }
    int FinalCleanup() override
    {
        Note("cleanup");
        return ResChain::FinalCleanup();
    }

private:
    int Note(const char* what)
    {
        if (m_log)
            m_log->push_back(m_name + ":" + what);
        return 1;
    }
    std::string m_name;
    std::vector<std::string>* m_log;
};

// A device built on the null Direct3D device, in a window of the given
// client size, with the call log cleared after the build; on the adapters
// given, else the null device's default ones.
class BuiltDevice
{
public:
    BuiltDevice(int width = 800, int height = 600, const D3D9AdapterDescription* adapters = nullptr)
    {
        D3D9SetBackend(D3D9_BACKEND_NULL);
        D3D9NullReset();
        if (adapters)
            D3D9NullSetAdapters(*adapters);
        static const bool registered = []
        {
            WNDCLASSA wc{};
            wc.lpfnWndProc = DefWindowProcA;
            wc.lpszClassName = "k3dtest_device";
            return RegisterClassA(&wc) != 0;
        }();
        EXPECT_TRUE(registered);
        m_window = CreateWindowExA(0, "k3dtest_device", "", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                                   nullptr, nullptr);
        m_device = REF<k3d::_Device>(new k3d::_Device(m_window));
        m_device->Initialize();
        built = m_device->BuildDevice() == 1;
        EXPECT_TRUE(built);
        if (d3d())
            D3D9NullClearLog(d3d());
    }
    ~BuiltDevice()
    {
        m_device = nullptr;
        DestroyWindow(m_window);
        D3D9NullReset();
    }
    k3d::_Device& device() { return *m_device; }
    IDirect3DDevice9* d3d() { return m_device->GetD3DDevice(); }
    k3d::_StateMgr& states() { return *m_device->GetStateMgr(); }
    const std::vector<D3D9NullCall>& log() { return *D3D9NullLog(d3d()); }
    // The log copied under the device's lock: for tests whose textures the
    // loader thread may be loading meanwhile.
    std::vector<D3D9NullCall> logCopy() { return D3D9NullCopyLog(d3d()); }
    void ClearLog() { D3D9NullClearLog(d3d()); }
    // The state calls logged since the last clear, as "R<type>=<value>",
    // "T<stage>.<type>=<value>" and "S<sampler>.<type>=<value>"; the log is
    // cleared.
    std::vector<std::string> TakeStates()
    {
        std::vector<std::string> out;
        for (const D3D9NullCall& c : log())
        {
            if (c.kind == D3D9_CALL_SET_RENDERSTATE)
                out.push_back("R" + std::to_string(c.state) + "=" + std::to_string(c.value));
            else if (c.kind == D3D9_CALL_SET_TEXTURESTAGESTATE)
                out.push_back("T" + std::to_string(c.stage) + "." + std::to_string(c.type) + "=" +
                              std::to_string(c.value));
            else if (c.kind == D3D9_CALL_SET_SAMPLERSTATE)
                out.push_back("S" + std::to_string(c.stage) + "." + std::to_string(c.type) + "=" +
                              std::to_string(c.value));
        }
        ClearLog();
        return out;
    }
    bool built = false;

private:
    HWND m_window = nullptr;
    REF<k3d::_Device> m_device;
};

// The draw calls (indexed or not) logged since the last clear, read from a
// copy taken under the device's lock.
inline std::vector<D3D9NullCall> Draws(BuiltDevice& d)
{
    std::vector<D3D9NullCall> out;
    for (const D3D9NullCall& c : d.logCopy())
        if (c.kind == D3D9_CALL_DRAW || c.kind == D3D9_CALL_DRAW_INDEXED)
            out.push_back(c);
    return out;
}

// The effect creations the device logged since the last clear.
inline std::vector<D3D9NullCall> Creations(BuiltDevice& d)
{
    std::vector<D3D9NullCall> out;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_EFFECT_CREATE)
            out.push_back(c);
    return out;
}

// The value of the named macro of a creation, "(none)" without it.
inline std::string MacroOf(const std::vector<std::pair<std::string, std::string>>& macros,
                           const std::string& name)
{
    for (const auto& [n, v] : macros)
        if (n == name)
            return v;
    return "(none)";
}

// The sum of the sizes of the manager's resources, which its CurSize must
// equal; read under the manager's lock, so that loads on other threads
// count in full or not at all.
inline uint32_t SumOfSizes(k3d::_ResMgr& mgr)
{
    std::lock_guard<std::recursive_mutex> guard(mgr.Lock());
    uint32_t sum = 0;
    for (size_t i = 0; i < mgr.GetResourceCount(); ++i)
        sum += uint32_t(mgr.GetResourceAt(i)->GetResSize());
    return sum;
}

// Level traces go to memory while the object lives.
class TraceCapture
{
public:
    TraceCapture()
    {
        m_file.Open(nullptr, 0);
        _qfxSetTraceIO(&m_file);
    }
    ~TraceCapture()
    {
        // Back to a built-in log, kept out of the program's folder.
        _qfxSetLogFilePath((std::filesystem::temp_directory_path() / "k3dcore_tests.log").c_str());
        _qfxSetTraceIO(nullptr);
    }
    std::string Text() const
    {
        return std::string(static_cast<const char*>(m_file.GetMemory()),
                           const_cast<VMemFile&>(m_file).GetLength());
    }
    // How often the text stands in the trace so far. A trace ending in a
    // lone "\n" reaches the log with "\r\n".
    size_t Count(const std::string& what) const
    {
        const std::string text = Text();
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

private:
    VMemFile m_file;
};
// What an engine exception carried; the exception is deleted.
struct Thrown
{
    std::string message;
    uint32_t code = 0;
    std::string file;
    int line = 0;
    std::string function;
    bool argument = false; // an ArgumentException
};

inline Thrown Catch(const std::function<void()>& act)
{
    Thrown t;
    try
    {
        act();
        ADD_FAILURE() << "nothing thrown";
    }
    catch (k3d::Exception* e)
    {
        t = {static_cast<const char*>(e->m_strMessage),
             uint32_t(e->m_hrCode),
             e->m_szFile ? e->m_szFile : "",
             e->m_nLine,
             e->m_szFunction ? e->m_szFunction : "",
             dynamic_cast<k3d::ArgumentException*>(e) != nullptr};
        delete e;
    }
    return t;
}
} // namespace k3dtest
