#pragma once
// The do-nothing drawing object: what a window draws through when the
// renderer library, its export or its object is missing. It draws nothing,
// keeps no state and answers every query as an empty renderer would, so the
// item tree runs, updates and takes input without a picture.
#include <cstring>

#include "ixgraphics.h"

class ixgraphicsnull : public ixgraphics
{
public:
    virtual ~ixgraphicsnull() = default;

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

    // As if the clip had been the rectangle asked for.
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
    int renderToScreen(int) override { return 0; }
    int64_t reservedB(int, int, int, int, int, int) override { return 0; }
    void getStats(DrawStats* out) override
    {
        if (out)
            std::memset(out, 0, sizeof *out);
    }
    int reservedC(int, int, int, int, int) override { return 0; }

private:
    // No image: zero sizes, so a caller that measures through the record
    // never reads what it did not initialise.
    static int noImage(ImageInfo* out)
    {
        if (out)
            std::memset(out, 0, sizeof *out);
        return 0;
    }
};
