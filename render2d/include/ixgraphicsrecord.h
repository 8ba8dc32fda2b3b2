#pragma once
// A recording drawing object for tests: it logs every call with its
// arguments and the drawing state in effect, keeps the state a real engine
// keeps (origin, clip, alpha, depth, scale, rotation, font, clear colour),
// splits its log into frames at renderToScreen and answers image queries
// from canned image information. It draws nothing.
//
// The state follows the engine's rules: a reset gives origin (0, 0), clip
// (0, 0, 1000000, 1000000), alpha 1, depth 0, scale 1, no rotation, clear
// colour 0 and an 8 x 16 font with border -1; intersectClip narrows the clip
// by the rectangle moved by the origin and hands back the previous one.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ixgraphics.h"

// One argument of a recorded call.
struct GfxArg
{
    enum Kind
    {
        Int,
        Colour, // an int shown in hex
        Float,
        Double,
        Text, // null texts are kept apart from empty ones
        Pointer,
        IntList,
    };
    Kind kind = Int;
    int64_t i = 0;
    double d = 0.0;
    std::string text;
    bool isNull = false; // Text or Pointer: null was passed
    const void* ptr = nullptr;
    std::vector<int> list;

    // "12", "0xFF00FF00", "0.5", "\"a.tga\"", "null", "[1,2]"...
    std::string toString() const;
};

// The state a drawing object keeps between calls.
struct GfxState
{
    int originX = 0;
    int originY = 0;
    RECT clip{0, 0, 1000000, 1000000};
    float alpha = 1.0f;
    double z = 0.0;
    float scaleX = 1.0f; // product of the scaleAt factors
    float scaleY = 1.0f;
    float rotation = 0.0f; // sum of the rotateAt angles
    uint32_t clearColor = 0;
    std::string fontFace;
    int fontWidth = 8;
    int fontHeight = 16;
    int fontWeight = 0;
    unsigned char fontItalic = 0;
    unsigned char fontUnderline = 0;
    uint32_t fontBorder = 0xFFFFFFFFu;
    int fontAntialias = 0;

    // One text per field that differs, "origin (10,20) != (0,0)" and so on;
    // empty when they agree. Products and sums of floats (alpha, scale,
    // rotation) agree within float precision, so that a factor undone by its
    // reciprocal counts as restored.
    static std::vector<std::string> differences(const GfxState& now, const GfxState& before);
};

// One call: the operation's name, its arguments in order and the state in
// effect when it was made.
struct GfxCall
{
    std::string op;
    std::vector<GfxArg> args;
    GfxState state;

    int64_t i(size_t n) const { return n < args.size() ? args[n].i : 0; }
    double d(size_t n) const { return n < args.size() ? args[n].d : 0.0; }
    const std::string& s(size_t n) const;
    // "drawImage(3, 10, 20, 4, 2, 0, 0, 4, 2, \"\")"
    std::string text() const;
};

class ixgraphicsrecord : public ixgraphics
{
public:
    ixgraphicsrecord();
    virtual ~ixgraphicsrecord() = default;

    // Every call so far, in order.
    const std::vector<GfxCall>& calls() const { return m_calls; }
    // The calls' texts, one per call.
    std::vector<std::string> texts() const;
    // The calls of one operation.
    std::vector<GfxCall> callsOf(const std::string& op) const;
    // Completed frames: each ends with its renderToScreen.
    size_t frameCount() const { return m_frameEnds.size(); }
    std::vector<GfxCall> frame(size_t index) const;
    // The calls after the last renderToScreen.
    std::vector<GfxCall> openFrame() const;
    // Forgets the log (the state stays).
    void clearLog();

    const GfxState& state() const { return m_state; }
    // What changed since before (see GfxState::differences).
    std::vector<std::string> changedSince(const GfxState& before) const;
    bool restoredTo(const GfxState& before) const { return changedSince(before).empty(); }

    // Canned image information for a file name (exact bytes). status 0 is a
    // loaded image (nonzero pixel-data word); any other is a failed load.
    void setImageInfo(const char* name, int width, int height, int frameCount = 1, int frameDelay = 0,
                      int status = 0);
    // What regRenderorDriver answers; by default 1 with a driver and 2
    // without (as if the engine had made its own).
    void setRegisterAnswer(int answer)
    {
        m_registerAnswer = answer;
        m_registerAnswerSet = true;
    }
    HWND window() const { return m_window; }
    UIRenderor* driver() const { return m_driver; }

    int getImageId(const char* name) override;
    const char* getImageName(int id) override;
    int getImageInfoByName(const char* name, int ignored, int mode, ImageInfo* out) override;
    int getImageInfo(int id, int ignored, int mode, ImageInfo* out) override;
    void resetState() override;
    int setOrigin(int x, int y) override;
    int moveOrigin(int dx, int dy) override;
    int getOriginX() override;
    int getOriginY() override;
    void scaleAt(int x, int y, float sx, float sy) override;
    void rotateAt(int x, int y, float angle) override;
    RECT* intersectClip(RECT* out, int left, int top, int right, int bottom) override;
    int setClip(int left, int top, int right, int bottom) override;
    RECT* getClip(RECT* out) override;
    double setZ(double z) override;
    double getZ() override;
    void scaleAlpha(float factor) override;
    float setAlpha(float alpha) override;
    float getAlpha() override;
    void drawImage(int id, int x, int y, int w, int h, int srcX, int srcY, int srcW, int srcH,
                   const char* shader) override;
    void drawImageObject(UITexture* object, int x, int y, int w, int h, int srcX, int srcY, int srcW,
                         int srcH, const char* shader) override;
    void fillImage(int id, int x, int y, int areaW, int areaH, int offX, int offY, int srcX, int srcY,
                   int tileW, int tileH, int ignored) override;
    void setFont(const char* face, int width, int height, int weight, unsigned char italic,
                 unsigned char underline, uint32_t border, int antialias) override;
    void setGrayFont(int a, int b, int c, int d, int e, int f, int g) override;
    int drawChar(const char* text, int x, int y, uint32_t colour) override;
    int drawString(const char* text, int x, int y, int letterSpacing, int lineSpacing,
                   uint32_t colour) override;
    void setClearColor(uint32_t colour) override;
    uint32_t getClearColor() override;
    void reservedA(int a, int b, int c, int d, int e, int f) override;
    void drawLine(int x1, int y1, int x2, int y2, uint32_t colour) override;
    void drawPolyline(const int* xs, const int* ys, int count, uint32_t colour) override;
    void drawRect(int x, int y, int w, int h, uint32_t colour) override;
    void fillRect(int x, int y, int w, int h, uint32_t colour) override;
    int regRenderorDriver(HWND window, UIRenderor* driver) override;
    int renderToScreen(int xOffset) override;
    int64_t reservedB(int a, int b, int c, int d, int e, int f) override;
    void getStats(DrawStats* out) override;
    int reservedC(int a, int b, int c, int d, int e) override;

private:
    GfxCall& log(const char* op);
    int imageInfo(int id, ImageInfo* out) const;

    std::vector<GfxCall> m_calls;
    std::vector<size_t> m_frameEnds; // one past each renderToScreen
    GfxState m_state;
    DrawStats m_stats{};
    std::vector<std::string> m_imageNames; // id - 1
    std::map<std::string, ImageInfo> m_canned;
    HWND m_window = nullptr;
    UIRenderor* m_driver = nullptr;
    int m_registerAnswer = 0;
    bool m_registerAnswerSet = false;
};
