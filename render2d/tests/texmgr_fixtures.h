/*
 * Lets tests drive texture and drawing code without a graphics device and then check the exact
 * sequence of calls. ImageFiles writes small files to disk and registers their paths, so its table
 * can be asked for them by number. RecRenderer hands out RecTextures, and both append to the
 * renderer's one log, so calls on different textures keep their relative order. Each texture
 * points back to its renderer and leaves the live set when destroyed, so the renderer must outlive
 * its textures.
 */
#pragma once
// What the texture and render manager tests share: image files made here, a
// name source, a fake tidy clock, and a renderer and textures that record
// every call in order and keep their pixels in memory.
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "image2d.h"
#include "image_files.h"
#include "uirenderor.h"
#include "wingdi.h"
#include "xleaf_test_util.h"

namespace texmgrtest
{
using imagetest::Names;

// Uncompressed 32-bit top-down TGA files; the pixels name their image.
class ImageFiles
{
public:
    // The table is given the address of names, which is declared before it and so destroyed after
    // it.
    ImageFiles() { table.setNameSource(&names); }
    // Runs before the members are destroyed, while the table's slots can still be read; a slot may
    // be null.
    ~ImageFiles()
    {
        for (ImageSect* s : table.slots())
            if (s)
                s->Release();
    }
    int image(int w, int h)
    {
        const int id = next++;
        // Each number gets its own opaque colour: id 2 gives 0xFF020406.
        const uint32_t p = 0xFF000000u | uint32_t(id) * 0x010203u;
        const std::string path = dir / ("i" + std::to_string(id) + ".tga");
        xleaftest::writeFile(path, imagetest::tgaBytes(w, h, [p](int, int) { return p; }));
        names.names[id] = path;
        return id;
    }

    xleaftest::TempDir dir;
    Names names;
    Image2d table;
    int next = 1;
};

// The time stands still until a test moves it. It is a global because fakeClock is passed as a
// plain function and can carry no state.
inline uint64_t g_now = 0;
inline uint64_t fakeClock()
{
    return g_now;
}

inline LOGFONTA mono(int height = 16)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = 400;
    std::strcpy(lf.lfFaceName, "DejaVu Sans Mono");
    return lf;
}

// RecTexture needs only a pointer here; its methods that use the renderer are defined below, once
// RecRenderer is complete.
class RecRenderer;

class RecTexture : public UITexture
{
public:
    RecTexture(RecRenderer* owner, int id, int w, int h, int pad);
    ~RecTexture() override;

    // Nothing is counted, so Release never destroys the texture; only a delete does.
    int AddRef() override { return 1; }
    int GetRefCount() override { return 1; }
    int Release() override { return 1; }
    HRESULT Lock(const RECT* rect, void** bits, int* pitch) override;
    HRESULT Unlock() override;
    HRESULT Restore() override;
    void SetBackup(const uint32_t* pixels) override;
    int GetWidth() override { return width; }
    int GetHeight() override { return height; }
    bool IsART() override { return true; }
    bool IsPaintSelf() override { return false; }
    void PaintSelf() override;

    RecRenderer* owner;
    int id, width, height, pitchBytes;
    std::vector<uint8_t> bytes; // pitchBytes x height, 0xAB before any copy
    // Only the pointer is kept, so a test can compare it with the source pixels.
    const uint32_t* backup = nullptr;
    int failLocks = 0; // the next this many locks fail
};

class RecRenderer : public UIRenderor
{
public:
    // Each delete erases the texture from live through its destructor, so begin() moves on;
    // iterating over the set would break.
    ~RecRenderer()
    {
        // Textures nobody else destroyed (own textures of images, a pool
        // that belongs to the test).
        while (!live.empty())
            delete *live.begin();
    }
    UITexture* CreateUITexture(int w, int h) override
    {
        // Logged before the failure check, so refused requests count too. A refused request uses
        // up no texture number.
        log.push_back("Create " + std::to_string(w) + " " + std::to_string(h));
        if (failCreate)
            return nullptr;
        auto* t = new RecTexture(this, ++made, w, h, pad);
        live.insert(t);
        return t;
    }
    HRESULT SetTexture(UITexture* t) override
    {
        log.push_back("SetTexture " + name(t));
        return 0;
    }
    bool SetShaderFromMemory(const void*, int) override { return true; }
    bool SetShader(const char* path) override
    {
        log.push_back(std::string("SetShader ") + path);
        return true;
    }
    HRESULT Clear(uint32_t, float) override { return 0; }
    HRESULT RenderData(UIQuad* quads, int count) override
    {
        // Logs the index of the first quad: a pointer to base->data() + 4 with count 2 gives
        // "RenderData 4 2". When base is set, quads must point into that vector.
        log.push_back("RenderData " + std::to_string(base ? quads - base->data() : 0) + " " + std::to_string(count));
        return 0;
    }
    HRESULT Present() override
    {
        log.push_back("Present");
        return 0;
    }
    HRESULT SetClearColor(uint32_t) override { return 0; }

    static std::string name(UITexture* t)
    {
        auto* r = dynamic_cast<RecTexture*>(t);
        return r ? "t" + std::to_string(r->id) : std::string("none");
    }
    // The entries that start with one of the prefixes.
    std::vector<std::string> only(std::initializer_list<const char*> prefixes) const
    {
        std::vector<std::string> out;
        // rfind at position 0 tests the prefix only, so "Lock" does not match "Unlock t1". An
        // entry matching two prefixes is listed twice.
        for (const std::string& e : log)
            for (const char* p : prefixes)
                if (e.rfind(p, 0) == 0)
                    out.push_back(e);
        return out;
    }

    std::vector<std::string> log;
    std::set<RecTexture*> live;
    const std::vector<UIQuad>* base = nullptr; // RenderData reports quads from here
    bool failCreate = false;
    int pad = 0; // bytes past each texture row
    int made = 0;
};

// A width of 2048 with 64 bytes of padding gives a pitch of 8256.
inline RecTexture::RecTexture(RecRenderer* o, int i, int w, int h, int p)
    : owner(o), id(i), width(w), height(h), pitchBytes(w * 4 + p), bytes(size_t(w * 4 + p) * size_t(h), 0xAB)
{
}
inline RecTexture::~RecTexture()
{
    owner->live.erase(this);
}
inline HRESULT RecTexture::Lock(const RECT* rect, void** bits, int* pitch)
{
    RECT r = rect ? *rect : RECT{0, 0, width, height};
    owner->log.push_back("Lock t" + std::to_string(id) + " " + std::to_string(r.left) + " " + std::to_string(r.top) +
                         " " + std::to_string(r.right) + " " + std::to_string(r.bottom));
    // The attempt is already logged, but bits and pitch stay unset on failure.
    if (failLocks > 0)
    {
        --failLocks;
        return HRESULT(0x80004005);
    }
    *bits = bytes.data() + size_t(r.top) * size_t(pitchBytes) + size_t(r.left) * 4;
    *pitch = pitchBytes;
    return 0;
}
inline HRESULT RecTexture::Unlock()
{
    owner->log.push_back("Unlock t" + std::to_string(id));
    return 0;
}
inline HRESULT RecTexture::Restore()
{
    owner->log.push_back("Restore t" + std::to_string(id));
    return 0;
}
inline void RecTexture::SetBackup(const uint32_t* pixels)
{
    owner->log.push_back("SetBackup t" + std::to_string(id));
    backup = pixels;
}
inline void RecTexture::PaintSelf()
{
    owner->log.push_back("PaintSelf t" + std::to_string(id));
}
} // namespace texmgrtest
