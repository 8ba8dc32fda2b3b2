#pragma once
// The drawing engine behind ixgraphics. Drawing calls do not draw: each turns
// its arguments and the drawing state (origin, clip, alpha, depth, transform,
// font) into a DrawCommand for the UI render manager, which batches and
// outputs the frame in renderToScreen through the bound render driver.
#include <cstdint>
#include <string>
#include <vector>

#include "UIRenderMgr2d.h"
#include "drawcounters.h"
#include "ixgraphics.h"
#include "uiquad.h"
#include "wingdi.h"

class UIR_Device;
class UIR_UIRenderor;

// A font description, compared as raw bytes: its first 60 bytes are a
// LOGFONTA. Always cleared to zeros before it is filled, so no stray byte
// tells two equal fonts apart.
struct FontDesc
{
    LOGFONTA font;
    int32_t border;    // colour of a one-pixel outline, -1 for none
    int32_t reserved;  // 0
    int32_t antialias; // 0 or 1
};
static_assert(sizeof(LOGFONTA) == 60);
static_assert(sizeof(FontDesc) == 72);

class flatrender_ok : public ixgraphics, public DrawCounters
{
public:
    // textures: the manager images and glyphs come from (the process's when
    // null). Publishes the object in the service registry and resets it.
    explicit flatrender_ok(TextureMgr* textures = nullptr);
    virtual ~flatrender_ok() = default;
    flatrender_ok(const flatrender_ok&) = delete;
    flatrender_ok& operator=(const flatrender_ok&) = delete;

    int getImageId(const char* name) override;
    const char* getImageName(int id) override;
    int getImageInfoByName(const char* name, int ignored, int mode, ImageInfo* out) override;
    int getImageInfo(int id, int ignored, int mode, ImageInfo* out) override;

    void resetState() override;
    int setOrigin(int x, int y) override;
    int moveOrigin(int dx, int dy) override;
    int getOriginX() override { return m_originX; }
    int getOriginY() override { return m_originY; }
    void scaleAt(int x, int y, float sx, float sy) override;
    void rotateAt(int x, int y, float angle) override;

    RECT* intersectClip(RECT* out, int left, int top, int right, int bottom) override;
    int setClip(int left, int top, int right, int bottom) override;
    RECT* getClip(RECT* out) override;

    double setZ(double z) override;
    double getZ() override { return m_z; }
    void scaleAlpha(float factor) override { m_alpha *= factor; }
    float setAlpha(float alpha) override;
    float getAlpha() override { return m_alpha; }

    void drawImage(int id, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                   const char* shader) override;
    void drawImageObject(UITexture* object, int x, int y, int w, int h, int srcX, int srcY, int srcW,
                         int srcH, const char* shader) override;
    void fillImage(int id, int x, int y, int areaW, int areaH, int offX, int offY, int srcX, int srcY,
                   int tileW, int tileH, int ignored) override;

    void setFont(const char* face, int width, int height, int weight, unsigned char italic,
                 unsigned char underline, uint32_t border, int antialias) override;
    void setGrayFont(int, int, int, int, int, int, int) override {}
    int drawChar(const char* text, int x, int y, uint32_t colour) override;
    int drawString(const char* text, int x, int y, int letterSpacing, int lineSpacing,
                   uint32_t colour) override;

    void setClearColor(uint32_t colour) override;
    uint32_t getClearColor() override { return m_clearColor; }
    void reservedA(int, int, int, int, int, int) override {}

    void drawLine(int x1, int y1, int x2, int y2, uint32_t colour) override;
    void drawPolyline(const int* xs, const int* ys, int count, uint32_t colour) override;
    void drawRect(int x, int y, int w, int h, uint32_t colour) override;
    void fillRect(int x, int y, int w, int h, uint32_t colour) override;

    int regRenderorDriver(HWND window, UIRenderor* driver) override;
    int renderToScreen(int xOffset) override;
    int64_t reservedB(int, int, int, int, int, int) override { return 0; }
    void getStats(DrawStats* out) override
    {
        if (out)
            *out = m_counters;
    }
    int reservedC(int, int, int, int, int) override { return 1; }
    int measureChar(const char* face, int width, int height, int weight, unsigned char italic,
                    const char* text) override;
    void redrawNext() override { m_render.RedrawNext(); }
    UITexture* createImageObject(int width, int height) override;
    void presentTo(HWND window) override;

    // What tests, the demo and the benchmark look at.
    const FontDesc& currentFont() const { return m_font; }
    int fontIndex() const { return m_fontIndex; }
    double horizontalScale() const { return m_scaleX; }
    const Matrix3& transform() const { return m_transform; }
    size_t transformEntries() const { return m_transforms.size(); }
    UIRenderMgr& renderMgr() { return m_render; }
    UIRenderor* driver() const { return m_driver; }
    HWND window() const { return m_window; }
    // The window frames go to in place of the bound one; null for that one.
    HWND presentWindow() const { return m_presentWindow; }

    // The built-in device and driver, made by the first regRenderorDriver
    // without a driver; null before.
    static UIR_Device* BuiltinDevice();
    static UIR_UIRenderor* BuiltinDriver();

    // The folder of the program's file as the engine names it: ASCII capitals
    // in small letters, '\\' as '/', cut after the last separator (a GBK
    // trail byte is neither changed nor a separator); the whole path when it
    // has no separator.
    static std::string ProgramFolderOf(const char* path);
    // The program's folder, computed on first use. Hosts whose effect files
    // lie elsewhere (and tests) may set it; an empty text computes it again.
    static const std::string& ProgramFolder();
    static void SetProgramFolder(const std::string& folder);

    // The process-wide font table.
    static const std::vector<FontDesc>& Fonts();

private:
    // A command with the common fields: defaults, alpha, depth, clip and the
    // current transform. The caller adds the origin and its own fields.
    DrawCommand command(uint8_t kind) const;
    // Appends L x (the last accumulated transform) and makes it current.
    void appendTransform(const Matrix3& L);

    int32_t m_fontIndex = 0;
    int32_t m_originX = 0, m_originY = 0;
    float m_alpha = 1.0f;
    double m_z = 0.0;
    double m_scaleX = 1.0;
    uint32_t m_clearColor = 0;
    RECT m_clip{0, 0, 1000000, 1000000};
    UIRenderMgr m_render;
    TextureMgr* m_textures;
    TextureMgr* m_ownTextures; // the injected manager; null: the process's
    FontDesc m_font{};
    Matrix3 m_transform;
    std::vector<Matrix3> m_transforms; // the accumulated transform of each entry
    HWND m_window = nullptr;
    HWND m_presentWindow = nullptr;
    UIRenderor* m_driver = nullptr;
};

// The published object. Never destroyed.
class xgraphics final : public flatrender_ok
{
};
