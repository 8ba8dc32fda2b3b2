#pragma once
// The engine's drawing object. Until the drawing engine lands, its state,
// drawing and driver operations answer as the do-nothing object does; the
// reserved operations and setGrayFont already behave as the engine's.
#include <cstring>

#include "drawcounters.h"
#include "ixgraphics.h"

class flatrender_ok : public ixgraphics, public DrawCounters
{
public:
    // Publishes the object in the service registry.
    flatrender_ok();

    int getImageId(const char*) override { return 0; }
    const char* getImageName(int) override { return nullptr; }
    int getImageInfoByName(const char*, int, int, ImageInfo* out) override { return noImage(out); }
    int getImageInfo(int, int, int, ImageInfo* out) override { return noImage(out); }

    void resetState() override {}
    int setOrigin(int, int) override { return 0; }
    int moveOrigin(int, int) override { return 0; }
    int getOriginX() override { return 0; }
    int getOriginY() override { return 0; }
    void scaleAt(int, int, float, float) override {}
    void rotateAt(int, int, float) override {}
    RECT* intersectClip(RECT* out, int left, int top, int right, int bottom) override
    {
        if (out)
            *out = RECT{left, top, right, bottom};
        return out;
    }
    int setClip(int, int, int, int) override { return 0; }
    RECT* getClip(RECT* out) override
    {
        if (out)
            *out = RECT{0, 0, 0, 0};
        return out;
    }
    double setZ(double) override { return 0.0; }
    double getZ() override { return 0.0; }
    void scaleAlpha(float) override {}
    float setAlpha(float) override { return 0.0f; }
    float getAlpha() override { return 0.0f; }

    void drawImage(int, int, int, int, int, int, int, int, int, const char*) override {}
    void drawImageObject(UITexture*, int, int, int, int, int, int, int, int, const char*) override {}
    void fillImage(int, int, int, int, int, int, int, int, int, int, int, int) override {}
    void setFont(const char*, int, int, int, unsigned char, unsigned char, uint32_t, int) override {}
    void setGrayFont(int, int, int, int, int, int, int) override {}
    int drawChar(const char*, int, int, uint32_t) override { return 0; }
    int drawString(const char*, int, int, int, int, uint32_t) override { return 0; }
    void setClearColor(uint32_t) override {}
    uint32_t getClearColor() override { return 0; }
    void reservedA(int, int, int, int, int, int) override {}
    void drawLine(int, int, int, int, uint32_t) override {}
    void drawPolyline(const int*, const int*, int, uint32_t) override {}
    void drawRect(int, int, int, int, uint32_t) override {}
    void fillRect(int, int, int, int, uint32_t) override {}

    int regRenderorDriver(HWND, UIRenderor*) override { return 0; }
    // Output is timed with the trace service's marks.
    int renderToScreen(int xOffset) override;
    int64_t reservedB(int, int, int, int, int, int) override { return 0; }
    // The counters as the last output and the queueing calls left them.
    void getStats(DrawStats* out) override
    {
        if (out)
            *out = m_counters;
    }
    int reservedC(int, int, int, int, int) override { return 1; }

private:
    static int noImage(ImageInfo* out)
    {
        if (out)
            std::memset(out, 0, sizeof *out);
        return 0;
    }
};

// The published object. Never destroyed.
class xgraphics final : public flatrender_ok
{
};
