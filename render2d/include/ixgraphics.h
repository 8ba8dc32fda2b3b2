#pragma once
// The 2D drawing interface. The runtime and the plug-ins draw every window,
// page, item, text and image through it. The library flatrender
// ("flatrender.dll" beside the program) hands out the process's one object
// through flatrender_create; callers include this header and never link the
// library.
//
// Conventions shared by every operation:
//  - pixels, x to the right, y downwards; drawing coordinates are relative
//    to the current origin, the clip rectangle and the centres of scaleAt and
//    rotateAt are absolute;
//  - texts are NUL-terminated GBK;
//  - colours are 0xAARRGGBB;
//  - integers are 32-bit signed.
// The object keeps all drawing state (origin, clip, alpha, depth, transform,
// font, clear colour, counters, queued commands); every caller shares it.
#include <cstdint>

#include "wintypes.h"

class UIRenderor;
class UITexture;

// Filled by getImageInfo.
struct ImageInfo
{
    int32_t width;
    int32_t height;
    int32_t frameCount;
    int32_t frameDelay; // milliseconds
    int32_t pixelData;  // nonzero once the image is decoded
    int32_t status;     // low byte: the image's error byte (0 = loaded)
};

// Filled by getStats. The first four are written when a frame is output,
// the last three count what was queued since resetState.
struct DrawStats
{
    int32_t atlasUsedHeight; // used height of the last atlas
    int32_t drawCalls;       // draw calls of the last output
    int32_t atlasBlocks;     // cell blocks the current atlas placed
    int32_t reserved;        // always 0
    int32_t images;
    int32_t chars;
    int32_t linesAndFills;
};

static_assert(sizeof(ImageInfo) == 24);
static_assert(sizeof(DrawStats) == 28);

// The operations keep the order the system gave them.
class ixgraphics
{
public:
    // Image names: 1-based ids, a new name is registered; 0 for a null name.
    virtual int getImageId(const char* name) = 0;
    // The name of an id; null for 0 or an unknown id.
    virtual const char* getImageName(int id) = 0;
    // getImageInfo of getImageId(name).
    virtual int getImageInfoByName(const char* name, int ignored, int mode, ImageInfo* out) = 0;
    // Loads the image when needed and fills out; answers the pixel-data word,
    // 0 on failure.
    virtual int getImageInfo(int id, int ignored, int mode, ImageInfo* out) = 0;

    // Resets the whole drawing state; called before a frame is painted.
    virtual void resetState() = 0;
    // Answers x.
    virtual int setOrigin(int x, int y) = 0;
    // setOrigin(origin + (dx, dy)); nothing when both are 0.
    virtual int moveOrigin(int dx, int dy) = 0;
    virtual int getOriginX() = 0;
    virtual int getOriginY() = 0;

    // Append a scale or a rotation (radians) about an absolute point to the
    // transform. Callers undo one with the reciprocal factors or the negated
    // angle.
    virtual void scaleAt(int x, int y, float sx, float sy) = 0;
    virtual void rotateAt(int x, int y, float angle) = 0;

    // Writes the current clip to out, then narrows the clip to the given
    // rectangle moved by the origin. Answers out; the caller restores the
    // clip later with setClip of what out received.
    virtual RECT* intersectClip(RECT* out, int left, int top, int right, int bottom) = 0;
    // Replaces the clip (absolute coordinates).
    virtual int setClip(int left, int top, int right, int bottom) = 0;
    virtual RECT* getClip(RECT* out) = 0;

    // Depth of later draws; setZ answers the previous value.
    virtual double setZ(double z) = 0;
    virtual double getZ() = 0;
    // Alpha factor of later draws; setAlpha (not negative) answers the
    // previous value.
    virtual void scaleAlpha(float factor) = 0;
    virtual float setAlpha(float alpha) = 0;
    virtual float getAlpha() = 0;

    // Queue part of an image, of a caller's image object, or an image tiled
    // over an area. An empty or null shader name means the default shader.
    virtual void drawImage(int id, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                           const char* shader) = 0;
    virtual void drawImageObject(UITexture* object, int x, int y, int w, int h, int srcX, int srcY, int srcW,
                                 int srcH, const char* shader) = 0;
    virtual void fillImage(int id, int x, int y, int areaW, int areaH, int offX, int offY, int srcX, int srcY,
                           int tileW, int tileH, int ignored) = 0;

    // Selects the current font.
    virtual void setFont(const char* face, int width, int height, int weight, unsigned char italic,
                         unsigned char underline, uint32_t border, int antialias) = 0;
    // Accepted and ignored.
    virtual void setGrayFont(int a, int b, int c, int d, int e, int f, int g) = 0;
    // Queues the character at the start of text (two bytes after a lead
    // byte); 1 when queued, 0 when skipped.
    virtual int drawChar(const char* text, int x, int y, uint32_t colour) = 0;
    // Draws a text through drawChar; answers 0.
    virtual int drawString(const char* text, int x, int y, int letterSpacing, int lineSpacing,
                           uint32_t colour) = 0;

    // The colour frames are cleared to; 0 after a reset.
    virtual void setClearColor(uint32_t colour) = 0;
    virtual uint32_t getClearColor() = 0;
    // No effect.
    virtual void reservedA(int a, int b, int c, int d, int e, int f) = 0;

    // Horizontal and vertical lines only; other lines are ignored.
    virtual void drawLine(int x1, int y1, int x2, int y2, uint32_t colour) = 0;
    // drawLine between consecutive points.
    virtual void drawPolyline(const int* xs, const int* ys, int count, uint32_t colour) = 0;
    // Outline through four drawLine calls.
    virtual void drawRect(int x, int y, int w, int h, uint32_t colour) = 0;
    virtual void fillRect(int x, int y, int w, int h, uint32_t colour) = 0;

    // Binds the engine to a window. With a null driver the engine makes its
    // own device and driver. 1: the given driver is kept; 2: own driver
    // made; -1: device creation failed; -2: the device could not be bound
    // to the window.
    virtual int regRenderorDriver(HWND window, UIRenderor* driver) = 0;
    // Outputs what was queued since resetState, every quad moved right by
    // xOffset (0 in ordinary use); answers 1. A frame that would show what
    // the window shows already (the same quads from unchanged textures, and
    // nothing that paints itself) is neither drawn nor presented again.
    virtual int renderToScreen(int xOffset) = 0;
    // No effect; answers 0.
    virtual int64_t reservedB(int a, int b, int c, int d, int e, int f) = 0;
    virtual void getStats(DrawStats* out) = 0;
    // No effect; answers 1.
    virtual int reservedC(int a, int b, int c, int d, int e) = 0;

    // The advance in pixels of the character at the start of text (two bytes
    // after a lead byte) in the font setFont would select with the same
    // face, sizes, weight and italic flag, before any scale: what drawChar
    // moves the next character by when the layout is to match the glyphs.
    // -1 when the engine cannot tell (no fonts); layouts then count the
    // font's nominal widths.
    virtual int measureChar(const char* face, int width, int height, int weight, unsigned char italic,
                            const char* text)
    {
        (void)face, (void)width, (void)height, (void)weight, (void)italic, (void)text;
        return -1;
    }
    // The next renderToScreen draws and presents even when the frame is the
    // one already shown (the window was uncovered or resized). An engine
    // that always draws needs nothing.
    virtual void redrawNext() {}
    // A new image object (one level, A8R8G8B8) of the given size from the
    // render driver in use, for drawImageObject: the caller fills it by
    // Lock and Unlock and deletes it when done (before the engine goes).
    // Null when there is no driver yet or it refuses.
    virtual UITexture* createImageObject(int width, int height)
    {
        (void)width, (void)height;
        return nullptr;
    }
    // The top-level window the next frames are shown in: another one than
    // the bound window (a dialog's own) gets them through the same device,
    // at its own size from the frame's top left, while the bound window
    // keeps what it shows; null or the bound window: the bound window
    // again. A change draws the next frame afresh. An engine without such a
    // driver needs nothing.
    virtual void presentTo(HWND window) { (void)window; }

protected:
    // Never deleted through the interface.
    ~ixgraphics() = default;
};

// The library's build date: the interface version flatrender_create expects.
#define FLATRENDER_BUILD_DATE "2010年2月9日11:07:04"

// The library's one export, found with the loader by this name. It compares
// version with its build date (a difference is reported, not refused) and
// answers the process's drawing object.
#define FLATRENDER_CREATE_NAME "flatrender_create"
extern "C" __attribute__((visibility("default"))) ixgraphics* flatrender_create(const char* version);
typedef ixgraphics* (*flatrender_create_fn)(const char* version);
