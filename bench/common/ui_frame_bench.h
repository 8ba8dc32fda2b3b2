#pragma once
// What the UI frame benchmarks share: the count of operator new calls (with
// counting_new.cpp in the program), a renderer that only records its calls,
// and a way to keep the trace lines of warm-up frames off the output.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "uirenderor.h"

namespace uibench
{
// Calls of the global operator new so far.
uint64_t AllocationCount();

class Texture : public UITexture
{
public:
    Texture(int w, int h) : width(w), height(h), bytes(size_t(w) * size_t(h)) {}
    int AddRef() override { return 1; }
    int GetRefCount() override { return 1; }
    int Release() override { return 1; }
    HRESULT Lock(const RECT* rect, void** bits, int* pitch) override
    {
        const int top = rect ? rect->top : 0;
        *bits = bytes.data() + size_t(top) * size_t(width);
        *pitch = width * 4;
        return 0;
    }
    HRESULT Unlock() override { return 0; }
    HRESULT Restore() override { return 0; }
    void SetBackup(const uint32_t*) override {}
    int GetWidth() override { return width; }
    int GetHeight() override { return height; }
    bool IsART() override { return true; }
    bool IsPaintSelf() override { return false; }
    void PaintSelf() override {}
    int width, height;
    std::vector<uint32_t> bytes;
};

// Records every call as (kind, value) into an array reserved up front.
class Recorder : public UIRenderor
{
public:
    Recorder() { calls.reserve(1 << 16); }
    UITexture* CreateUITexture(int w, int h) override { return new Texture(w, h); }
    HRESULT SetTexture(UITexture* t) override { return note(1, intptr_t(t)); }
    bool SetShaderFromMemory(const void*, int) override { return true; }
    bool SetShader(const char* path) override { return note(2, intptr_t(path)) == 0; }
    HRESULT Clear(uint32_t, float) override { return 0; }
    HRESULT RenderData(UIQuad* quads, int count) override
    {
        quadsDrawn += count;
        return note(3, intptr_t(quads));
    }
    HRESULT Present() override
    {
        note(4, 0);
        calls.clear();
        return 0;
    }
    HRESULT SetClearColor(uint32_t) override { return 0; }
    HRESULT note(int kind, intptr_t value)
    {
        calls.push_back({kind, value});
        return 0;
    }
    std::vector<std::pair<int, intptr_t>> calls;
    int64_t quadsDrawn = 0;
};

// Runs f with standard output sent nowhere (the trace lines of warm-up
// frames).
template <class F> void Quietly(F f)
{
    std::fflush(stdout);
    const int saved = dup(1);
    const int sink = open("/dev/null", O_WRONLY);
    dup2(sink, 1);
    f();
    std::fflush(stdout);
    dup2(saved, 1);
    close(sink);
    close(saved);
}
} // namespace uibench
