#pragma once
// What the engine tests share: chain members that record the calls they
// get, and the trace output caught in memory.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "k3ddevice.h"
#include "qfxmemfile.h"
#include "qfxtrace.h"

namespace k3dtest
{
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
