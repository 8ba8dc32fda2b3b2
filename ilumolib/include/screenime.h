#pragma once
// The screen's input-method objects: the drawing bridge through which the
// input method measures and draws its windows with the runtime's renderer,
// and the screen's input-method record that its window messages and hooks
// reach. Both live as long as the screen.
#include <cstdint>
#include <string>

#include "imeengine.h"
#include "lumo2_api.h"
#include "wingdi.h"
#include "wintypes.h"

class Graphics;

// The screen's bridge: the input method draws into the graphics handed to
// it before each drawing call, inside a drawing area the size of the
// screen's client area. Texts are measured in a memory context with the
// bridge's font, as the text items measure theirs.
class LUMO2_API IME_GraphConcept : public IMEConcept
{
public:
    IME_GraphConcept();
    ~IME_GraphConcept() override;
    IME_GraphConcept(const IME_GraphConcept&) = delete;
    IME_GraphConcept& operator=(const IME_GraphConcept&) = delete;

    int charToX(const char* text, int position, int trailing, int* x) override;
    int xToChar(const char* text, int x, int* position, int* trailing) override;
    // The drawing area, 800 x 600 until the screen's window is sized.
    void getScreenSize(int* width, int* height) override
    {
        if (width)
            *width = m_width;
        if (height)
            *height = m_height;
    }
    // Keeps the colour as 5-6-5 and answers it.
    uint32_t setColor(uint32_t colour) override;
    void getTextExtent(const char* text, SIZE* size, int length) override;
    // Both draw only while graphics are set.
    void drawText(const char* text, const RECT* rect, int length) override;
    void fillRect(const RECT* rect, uint32_t colour) override;
    // The font of the measuring and the drawing (character set GB2312).
    void setFont(int width, int height, int weight, int italic, int underline, const char* face, int extra1,
                 int extra2);

    void setScreenSize(int width, int height)
    {
        m_width = width;
        m_height = height;
    }
    void setGraphics(Graphics* g) { m_graphics = g; }
    Graphics* getGraphics() const { return m_graphics; }
    const LOGFONTA& getLogFont() const { return m_font; }
    uint16_t getColor() const { return m_colour; }

private:
    int charLength(const char* text, int at) const;
    int width(const char* text, int length) const;

    uint16_t m_colour = 0;
    LOGFONTA m_font{};
    int32_t m_extra1 = 0;
    int32_t m_extra2 = 0;
    int32_t m_width = 800;
    int32_t m_height = 600;
    HDC m_dc = nullptr;
    HFONT m_ownFont = nullptr;
    Graphics* m_graphics = nullptr; // not owned
};

// The screen's input-method record: what its hooks and its window messages
// reach, with the colours and places of the input method's windows.
class LUMO2_API IME_ScreenInfo
{
public:
    IME_ScreenInfo() = default;
    IME_ScreenInfo(const IME_ScreenInfo&) = delete;
    IME_ScreenInfo& operator=(const IME_ScreenInfo&) = delete;

    // The process's input-method flags: bit 0 enabled, bit 1 custom draw.
    // 3 until the first frame's Ime_Init, then 1 (system draw); custom draw
    // needs exactly 3.
    static uint32_t FLAGS;

    void setFlags(uint32_t set, uint32_t clear);
    void attach(HWND window);
    void setCaret(int dx, int dy);
    void setFocusRect(const RECT& rect);
    void activate();
    void deactivate();
    bool isHideCaret() const;
    // A message the input method keeps from the window: true when taken.
    bool filterMessage(HWND window, UINT msg, WPARAM wParam, LPARAM lParam);
    // The custom-draw processing, which may rewrite lParam: true when taken.
    bool processCustom(HWND window, UINT msg, WPARAM wParam, LPARAM* lParam);
    // A click on the input method's windows: true when taken.
    bool handleMouse(IMEConcept* drawer, HWND window, UINT msg, int x, int y, WPARAM wParam, LPARAM lParam);
    void drawComposition(IMEConcept* drawer);
    void drawCandidateOrReading(IMEConcept* drawer, bool reading);
    void drawIndicator(IMEConcept* drawer);

    // The composition window at the caret (system draw).
    void moveCompositionWindow();
    void setCompositionFont();

    RECT focus{0, 20, 100, 40};
    POINT caret{28, 0};
    uint32_t editTextColour = 0xFF000000;
    uint32_t readingText = 0xBCFFFFFF;
    uint32_t readingBack = 0x80000000;
    uint32_t readingSelText = 0xFFFF0000;
    uint32_t readingSelBack = 0x80505050;
    uint32_t candText = 0xFFC8C8C8;
    uint32_t candBack = 0x80000000;
    uint32_t candSelText = 0xFFFFFFFF;
    uint32_t candSelBack = 0x809E9E9E;
    uint32_t compText = 0xFFFFFFFF;
    uint32_t compBack = 0xC6000000;
    uint32_t compCaret = 0xFFFFFFFF;
    uint32_t convertedText = 0xFFFFFFFF;
    uint32_t convertedBack = 0xFF969696;
    uint32_t notConvertedText = 0xFFFFFF00;
    uint32_t notConvertedBack = 0xFF969696;
    uint32_t indicatorColour = 0xFFFFFFFF;
    uint32_t spare1 = 0xFF000000;
    uint32_t spare2 = 0xFF808080;
    int indicatorMargin = 1;
    RECT indicator{0, 0, 100, 20};
    bool caretShown = true;
    HIMC context = nullptr;
    LOGFONTA compositionFont{};

    // What the drawing keeps for the mouse: the composition's anchor, the
    // candidate window, and the one-line candidates with the selected one.
    POINT anchor{0, 0};
    RECT candidateRect{0, 0, 0, 0};
    std::string candidateLine;
    int candidateLineSelStart = 0;
    int candidateLineSelLength = 0;
};
