#pragma once
// The trace service that libxprobe publishes. The debug window is a window
// of the window layer (one for the process, made on the first request and
// again after it was destroyed); its pages are dialogs made from the
// templates their modules registered, children filling it. The status text
// is kept for whoever asks for it.
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "allocrecords.h"
#include "ixprobe.h"
#include "spanrecorder.h"
#include "tracesink.h"

class xprobeimp : public ixprobe
{
public:
    explicit xprobeimp(spanrecorder::Clock clock = nullptr);
    ~xprobeimp() override;

    void print(const char* text) override;
    int trace(const char* fmt, ...) override;
    int vtrace(const char* fmt, va_list args) override;
    int traceW(const char16_t* fmt, ...) override;
    void traceLevel(unsigned level, const char* fmt, ...) override;
    void vtraceLevel(unsigned level, const char* fmt, va_list args) override;
    void traceAt(unsigned level, const char* file, int line, const char* func, const char* fmt, ...) override;
    void setTraceLevel(unsigned threshold) override;
    unsigned getTraceLevel() override;
    int isLevelOn(unsigned level) override;
    void setLog(int on, int level, int flags) override;
    int setLogFile(const char* path) override;
    void flush() override;
    void markBegin(const char* file, int line, const char* text) override;
    void markEnd(const char* file, int line, const char* text) override;
    uint64_t getMarkTime(const char* text) override;
    void reportMarks() override;
    void traceAlloc(const void* block, size_t size, const char* file, int line, const char* func) override;
    void traceFree(const void* block, const char* file, int line, const char* func) override;
    int reportAllocs() override;
    const char* getPrintText() override;
    void clearPrintText() override;
    void setStatusText(const char* text) override;
    const char* getStatusText() override;
    void* attachDebugWindow(const char* name, void* appWindow, int show) override;
    void* addDebugPage(void* instance, const char* name, int dialogId, void* dialogProc) override;

    struct DebugPage
    {
        void* instance;
        std::string name;
        int dialogId;
        void* dialogProc;
        void* window; // the page, null when its template was not found
    };
    std::vector<DebugPage> debugPages();

private:
    // Formats and writes one line; answers the formatted length, negative
    // (after writing the format itself) when the format is malformed.
    int writeFormatted(std::string_view prefix, const char* fmt, va_list args);

    tracesink m_sink;
    spanrecorder m_spans;
    allocrecords m_allocs;
    std::atomic<unsigned> m_threshold{0};

    std::mutex m_uiLock;
    std::string m_status;
    std::vector<DebugPage> m_pages;
    void* m_debugWindow = nullptr;
    // The debug window, made (hidden) when there is none alive.
    void* debugWindowLocked(const char* name, bool& made);
};
