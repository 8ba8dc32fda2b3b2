// The layer's drawing of windows, dialogs and the built-in controls into an
// image: a copy of the window tree is taken under the layer lock, each
// control's state from its own module, and the drawing runs with no lock
// held, into a DIB section that TextOutA writes the texts into.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "codepage.h"
#include "ctlview.h"
#include "wincombobox.h"
#include "wincontrols.h"
#include "windialog.h"
#include "windraw.h"
#include "winlistview.h"
#include "winstate.h"

using namespace platform_win;
using namespace platform_win::detail;

namespace
{
// Raised by layerDrawingChanged and read by layerDrawingGeneration. It is atomic, so neither of
// them needs the layer lock.
std::atomic<uint64_t> g_generation{1};

// A copy of one window with its children nested by value. Nothing in it points back into the
// window records, so drawNode can walk the tree after the layer lock is released.
struct Node
{
    HWND hwnd = nullptr;
    std::string cls;
    LONG style = 0;
    LONG exStyle = 0;
    RECT rect{};   // the window, in image coordinates
    RECT client{}; // its client area, in image coordinates
    std::string text;
    // Drawn as a tick or dot for a nonzero value, with no distinct look for a third state.
    UINT check = 0;
    bool focus = false;
    // Set on the root by DrawWindowImage. In drawNode it makes a window of an ordinary class get
    // its client area filled even when the class has no background brush.
    bool top = false; // drawn with a caption of its own
    // The class's brush value kept as a number. backgroundOf compares it with a system colour
    // index plus one and does not use it as a brush handle.
    uintptr_t background = 0;
    std::vector<Node> children; // bottom of the z-order first
};

// Moves a screen rectangle into image coordinates: with the origin at (100, 50), a window at left
// 130, top 60 lands at left 30, top 10.
RECT offsetRect(RECT r, POINT o)
{
    return RECT{r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
}

// The common part of two rectangles. When they don't meet, the result is pulled to zero size, not
// left inverted: 0..10 and 20..30 first give left 20, right 10, and right becomes 20. Callers can
// therefore loop over the result or test it with empty.
RECT intersect(const RECT& a, const RECT& b)
{
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// Right and bottom are exclusive throughout, so equal edges already mean that no pixel is covered.
bool empty(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// The caller holds the layer lock. The same origin is passed down unchanged, so the whole tree
// shares one coordinate system. Visibility is tested on children and not on the window asked for,
// so a hidden root still gets drawn, while a hidden child drops out together with its subtree.
Node snapshotLocked(const WindowRec& w, POINT origin, HWND focus)
{
    Node n;
    n.hwnd = w.self;
    // Without a class the name stays empty, which matches none of the control names in drawNode.
    n.cls = w.cls ? w.cls->name : std::string();
    n.background = w.cls ? reinterpret_cast<uintptr_t>(w.cls->background) : 0;
    n.style = w.style;
    n.exStyle = w.exStyle;
    n.rect = offsetRect(screenRectLocked(w), origin);
    const POINT o = clientOriginLocked(w);
    const SIZE c = clientSizeLocked(w);
    n.client = offsetRect(RECT{o.x, o.y, o.x + c.cx, o.y + c.cy}, origin);
    n.text = w.text;
    n.check = w.check;
    n.focus = w.self == focus;
    // The record's list is walked backwards so that the topmost sibling ends up last and is
    // painted over the others. A handle that no longer resolves, or a child being destroyed, is
    // left out.
    for (auto it = w.children.rbegin(); it != w.children.rend(); ++it)
        if (const WindowRec* child = findLocked(*it); child && (child->style & WS_VISIBLE) && !child->destroying)
            n.children.push_back(snapshotLocked(*child, origin, focus));
    return n;
}

// Pixels here are 0xRRGGBB while a COLORREF has red in the low byte: 0xFF8000 becomes RGB(255,
// 128, 0), which is 0x0080FF as a number.
COLORREF toColorref(uint32_t rgb)
{
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

// The reverse of toColorref, used for the row colours that a list view gives as COLORREF values.
uint32_t fromColorref(COLORREF c)
{
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// A drawing surface over one DIB section, reached in two ways: shapes are written straight into
// its pixels by fill, and texts go through the device context. Both are held to m_clip. The object
// owns the context and the bitmap but not the fonts selected into it. Check ready() before
// drawing, since fill uses the pixel pointer without a test.
class Canvas
{
public:
    Canvas(int width, int height) : m_width(width), m_height(height)
    {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        // A negative height makes the bitmap top-down, so row y starts at y * width. With a
        // positive one the rows would be stored bottom first and fill would draw upside down.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        // At 32 bits a pixel is exactly one uint32_t and rows need no padding, which the index
        // arithmetic in fill and copyTo relies on.
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        m_dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_pixels = static_cast<uint32_t*>(bits);
        if (m_dc && m_bitmap)
            m_oldBitmap = SelectObject(m_dc, m_bitmap);
        // Without this, TextOutA would paint a background box behind the letters, over the colour
        // already filled there.
        SetBkMode(m_dc, TRANSPARENT);
        m_clip = RECT{0, 0, width, height};
    }
    // The context's original font and bitmap go back in first, because GDI does not delete a
    // bitmap that is still selected into a context.
    ~Canvas()
    {
        if (m_oldFont)
            SelectObject(m_dc, m_oldFont);
        if (m_oldBitmap)
            SelectObject(m_dc, m_oldBitmap);
        if (m_bitmap)
            DeleteObject(m_bitmap);
        if (m_dc)
            DeleteDC(m_dc);
    }
    // A copy would share the handles, and both destructors would release them.
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    // The pixel pointer stays null when the DIB section could not be made.
    bool ready() const { return m_pixels != nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }

    // The top byte of each pixel is masked off, so images compare equal by colour alone.
    // ImageShowsText depends on that.
    void copyTo(WindowImage& out) const
    {
        out.width = m_width;
        out.height = m_height;
        out.pixels.resize(size_t(m_width) * size_t(m_height));
        for (size_t i = 0; i < out.pixels.size(); ++i)
            out.pixels[i] = m_pixels[i] & 0xFFFFFFu;
    }

    RECT clip() const { return m_clip; }
    // Replaces the clip and does not narrow it, so nested drawing must intersect with the saved
    // clip itself. Cutting to the canvas here is what lets fill index the pixels without bounds
    // checks.
    void setClip(const RECT& r) { m_clip = intersect(r, RECT{0, 0, m_width, m_height}); }

    // The other shape methods end up here, so they inherit its clipping and its exclusive right
    // and bottom edges. A rectangle wholly outside the clip writes nothing.
    void fill(const RECT& r, uint32_t colour)
    {
        const RECT c = intersect(r, m_clip);
        for (LONG y = c.top; y < c.bottom; ++y)
            std::fill(m_pixels + size_t(y) * size_t(m_width) + size_t(c.left),
                      m_pixels + size_t(y) * size_t(m_width) + size_t(c.right), colour);
    }
    void point(int x, int y, uint32_t colour) { fill(RECT{x, y, x + 1, y + 1}, colour); }
    void hline(int x0, int x1, int y, uint32_t colour) { fill(RECT{x0, y, x1, y + 1}, colour); }
    void vline(int x, int y0, int y1, uint32_t colour) { fill(RECT{x, y0, x + 1, y1}, colour); }
    // The far edges are exclusive, so the right and bottom lines sit at right - 1 and bottom - 1,
    // inside the rectangle.
    void frame(const RECT& r, uint32_t colour)
    {
        hline(r.left, r.right, r.top, colour);
        hline(r.left, r.right, r.bottom - 1, colour);
        vline(r.left, r.top, r.bottom, colour);
        vline(r.right - 1, r.top, r.bottom, colour);
    }
    // A one-pixel bevel: light on the top and left, dark on the bottom and right.
    void bevel(const RECT& r, uint32_t light, uint32_t dark)
    {
        // The light lines stop one pixel short, which leaves the top right and bottom left corners
        // to the dark ones.
        hline(r.left, r.right - 1, r.top, light);
        vline(r.left, r.top, r.bottom - 1, light);
        hline(r.left, r.right, r.bottom - 1, dark);
        vline(r.right - 1, r.top, r.bottom, dark);
    }
    // Two nested bevels, two pixels in all. The inside is left alone, so callers fill the face
    // before calling this.
    void raised(const RECT& r)
    {
        bevel(r, kWindowColour, kDarkShadowColour);
        bevel(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kFaceColour, kShadowColour);
    }
    // The counterpart of raised, with the dark tones at the top left. It also takes two pixels on
    // each side.
    void sunken(const RECT& r)
    {
        bevel(r, kShadowColour, kWindowColour);
        bevel(RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, kDarkShadowColour, kFaceColour);
    }
    // Every second pixel starting from the left and top edges: for x from 0 to 5, the dots are at
    // 0, 2 and 4.
    void dotted(const RECT& r, uint32_t colour)
    {
        for (LONG x = r.left; x < r.right; x += 2)
        {
            point(x, r.top, colour);
            point(x, r.bottom - 1, colour);
        }
        for (LONG y = r.top; y < r.bottom; y += 2)
        {
            point(r.left, y, colour);
            point(r.right - 1, y, colour);
        }
    }
    // A small filled triangle pointing up or down, centred at (cx, cy).
    void arrow(int cx, int cy, bool up, uint32_t colour)
    {
        // Row i is 2 * i + 1 pixels wide, so the widths from the tip are 1, 3, 5 and 7. Either
        // direction covers rows cy - 2 to cy + 1: the tip is at cy - 2 when pointing up and at cy
        // + 1 when pointing down.
        for (int i = 0; i < 4; ++i)
        {
            const int y = up ? cy - 2 + i : cy + 1 - i;
            hline(cx - i, cx + i + 1, y, colour);
        }
    }
    // The same triangle turned on its side, built from columns. The tip is at cx - 2 for left and
    // at cx + 1 for right.
    void arrowSide(int cx, int cy, bool left, uint32_t colour)
    {
        for (int i = 0; i < 4; ++i)
        {
            const int x = left ? cx - 2 + i : cx + 1 - i;
            vline(x, cy - i, cy + i + 1, colour);
        }
    }

    // Keeps the last font selected, so runs of text in one font don't select it again. The object
    // replaced the first time is the context's own font and is remembered for the destructor;
    // later replaced fonts are not.
    void useFont(HFONT font)
    {
        if (font == m_font)
            return;
        HGDIOBJ old = SelectObject(m_dc, font);
        if (!m_oldFont)
            m_oldFont = old;
        m_font = font;
    }
    // Measures in the same context that draws, so the width agrees with what text puts down. It
    // leaves the given font selected.
    int textWidth(HFONT font, const std::string& text)
    {
        useFont(font);
        SIZE size{};
        GetTextExtentPoint32A(m_dc, text.c_str(), static_cast<int>(text.size()), &size);
        return size.cx;
    }
    // A text at (x, y), its cell's top left, cut to the clip and to `within`.
    void text(HFONT font, int x, int y, const std::string& text, uint32_t colour, const RECT& within)
    {
        if (text.empty())
            return;
        const RECT c = intersect(within, m_clip);
        if (empty(c))
            return;
        useFont(font);
        SetTextColor(m_dc, toColorref(colour));
        // TextOutA knows nothing of m_clip, so the limit is handed to the context for this one
        // call and then removed, or it would also cut the next text.
        SetTextClip(m_dc, &c);
        TextOutA(m_dc, x, y, text.c_str(), static_cast<int>(text.size()));
        SetTextClip(m_dc, nullptr);
    }

private:
    int m_width;
    int m_height;
    HDC m_dc = nullptr;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HGDIOBJ m_oldFont = nullptr;
    HFONT m_font = nullptr;
    uint32_t* m_pixels = nullptr;
    RECT m_clip{};
};

// A text with "&" marks for access keys shows without them ("&&" is one "&").
std::string withoutMnemonics(const std::string& t)
{
    std::string out;
    for (size_t i = 0; i < t.size(); ++i)
    {
        // Skips the mark and lets the character after it through untested: "Save &As" becomes
        // "Save As", and in "&&" the second mark is the one kept. A lone "&" at the very end has
        // nothing to mark and stays.
        if (t[i] == '&' && i + 1 < t.size())
            ++i;
        out.push_back(t[i]);
        // The second byte of a double-byte character is copied along unexamined, so it can't be
        // taken for a mark or for another lead byte.
        if (codepage::IsDBCSLeadByte(static_cast<unsigned char>(t[i])) && i + 1 < t.size())
            out.push_back(t[++i]);
    }
    return out;
}

// At least 1 even if the metrics could not be read, since drawEdit divides by it.
int fontHeight(HFONT font)
{
    return std::max(1, lineHeight(font));
}

// A text centred vertically in r, aligned by `align` (0 left, 1 centre, 2 right).
void textIn(Canvas& c, HFONT font, const RECT& r, const std::string& t, uint32_t colour, int align, int pad = 0)
{
    // Measured even for left-aligned text, though the width matters just for the other two
    // alignments.
    const int w = c.textWidth(font, t);
    const int h = fontHeight(font);
    int x = r.left + pad;
    // Centring leaves pad out of the position: in a box from 0 to 100, a text 40 wide starts at
    // 30. A text wider than the box starts left of it and is cut at both ends.
    if (align == 1)
        x = r.left + (r.right - r.left - w) / 2;
    else if (align == 2)
        x = r.right - pad - w;
    // A 12-pixel line in a 20-pixel box starts 4 pixels down.
    const int y = r.top + (r.bottom - r.top - h) / 2;
    c.text(font, x, y, t, colour, RECT{r.left + pad, r.top, r.right - pad, r.bottom});
}

// The frame, caption and edges around the client area.
void drawNonClient(Canvas& c, const Node& n, HFONT font)
{
    // A window whose client area is all of it has no frame to draw, and returning here also avoids
    // painting face colour over what lies beneath it.
    if (n.rect.left == n.client.left && n.rect.top == n.client.top && n.rect.right == n.client.right &&
        n.rect.bottom == n.client.bottom)
        return;
    // Covers the client area too. drawNode paints the contents afterwards, so this must come
    // first.
    c.fill(n.rect, kFaceColour);
    if ((n.style & (WS_THICKFRAME | WS_DLGFRAME)) || (n.exStyle & WS_EX_DLGMODALFRAME))
        c.raised(n.rect);
    else if (n.style & WS_BORDER)
        c.frame(n.rect, kDarkShadowColour);
    // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME. Testing for any of them would
    // give a caption to a window that has just a border.
    if ((n.style & WS_CAPTION) == WS_CAPTION)
    {
        const int b = (n.style & WS_THICKFRAME) ? kSizingFrame : (n.style & WS_DLGFRAME) ? kDialogFrame : kBorder;
        const int captionHeight = (n.exStyle & WS_EX_TOOLWINDOW) ? kCaption - 6 : kCaption;
        // The bar is one row lower than captionHeight, which leaves a line of face colour between
        // it and what follows.
        const RECT bar{n.rect.left + b, n.rect.top + b, n.rect.right - b, n.rect.top + b + captionHeight - 1};
        c.fill(bar, kCaptionColour);
        RECT titleArea = bar;
        if (n.style & WS_SYSMENU)
        {
            // The close box at the right end of the bar.
            const int s = captionHeight - 6;
            // With a captionHeight of 19 the bar has 18 rows and the box is 13 square, so 2 rows
            // stay free above it and 3 below.
            const RECT box{bar.right - s - 3, bar.top + 2, bar.right - 3, bar.top + 2 + s};
            c.fill(box, kFaceColour);
            c.raised(box);
            const int cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
            // Two crossing diagonals over seven rows, each stroke two pixels wide because the
            // point to the right is set as well.
            for (int i = -3; i <= 3; ++i)
            {
                c.point(cx + i, cy + i, kTextColour);
                c.point(cx + i, cy - i, kTextColour);
                c.point(cx + i + 1, cy + i, kTextColour);
                c.point(cx + i + 1, cy - i, kTextColour);
            }
            // The title ends before the box, so a long one is cut there and does not run across
            // it.
            titleArea.right = box.left - 2;
        }
        textIn(c, font, titleArea, n.text, kCaptionTextColour, 0, 5);
    }
    // Edges just around the client area.
    if (n.exStyle & WS_EX_CLIENTEDGE)
    {
        // The edge lies outside the client rectangle, so that is grown by kEdge to find it. If
        // both edge styles are set, the client edge wins.
        const RECT e{n.client.left - kEdge, n.client.top - kEdge, n.client.right + kEdge, n.client.bottom + kEdge};
        c.sunken(e);
    }
    else if (n.exStyle & WS_EX_STATICEDGE)
    {
        const RECT e{n.client.left - 1, n.client.top - 1, n.client.right + 1, n.client.bottom + 1};
        c.bevel(e, kShadowColour, kWindowColour);
    }
}

// Recognises just the system colour form COLOR_WINDOW + 1. A real brush handle, another system
// colour or no brush at all gives the face colour.
uint32_t backgroundOf(const Node& n)
{
    const uintptr_t b = n.background;
    if (b == COLOR_WINDOW + 1)
        return kWindowColour;
    return kFaceColour;
}

// Handles three families in turn: group boxes, check boxes and radio buttons, then push buttons. A
// check box or radio button with BS_PUSHLIKE falls through to the last one. The pushed state comes
// from the button module by handle, while the check mark comes from the snapshot.
void drawButton(Canvas& c, const Node& n, HFONT font)
{
    const RECT& r = n.client;
    // The button type is a number in the masked bits and not a set of flags, so it is compared for
    // equality.
    const LONG type = n.style & BS_TYPEMASK;
    const bool disabled = (n.style & WS_DISABLED) != 0;
    const uint32_t ink = disabled ? kGrayTextColour : kTextColour;
    const std::string text = withoutMnemonics(n.text);
    const bool pushLike = (n.style & BS_PUSHLIKE) != 0;
    if (type == BS_GROUPBOX)
    {
        const int h = fontHeight(font);
        // The frame's top line runs through the middle of the title: with a 14-pixel font it
        // starts 7 pixels down.
        const RECT box{r.left, r.top + h / 2, r.right, r.bottom};
        c.frame(box, kShadowColour);
        // The light frame is one pixel in at the top and left but shares the right and bottom
        // lines, where it replaces the dark one. Together they look like an etched groove.
        c.frame(RECT{box.left + 1, box.top + 1, box.right, box.bottom}, kWindowColour);
        const int w = c.textWidth(font, text);
        // Breaks the frame's top line behind the title, from 2 pixels before the text to 2 after
        // it. It has to follow the frames and precede the text.
        c.fill(RECT{r.left + 6, r.top, r.left + 10 + w, r.top + h}, kFaceColour);
        c.text(font, r.left + 8, r.top, text, ink, r);
        return;
    }
    const bool checkLike = type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON ||
                           type == BS_AUTORADIOBUTTON || type == BS_3STATE || type == BS_AUTO3STATE;
    if (checkLike && !pushLike)
    {
        const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        const int s = 13;
        const int top = r.top + (r.bottom - r.top - s) / 2;
        const RECT box{r.left, top, r.left + s, top + s};
        const bool pushed = buttonPushed(n.hwnd);
        if (radio)
        {
            // A circle of rows, with a dot when checked.
            static const int half[13] = {2, 4, 5, 5, 6, 6, 6, 6, 6, 5, 5, 4, 2};
            for (int y = 0; y < s; ++y)
            {
                // Row y covers 2 * half[y] + 1 pixels around column 6: 5 pixels in the first row,
                // 13 in the middle one. The second line then paints the inside, sparing one dark
                // pixel at either end, and the first and last rows stay dark to close the circle.
                c.hline(box.left + 6 - half[y], box.left + 7 + half[y], box.top + y, kDarkShadowColour);
                if (y > 0 && y < s - 1)
                    c.hline(box.left + 7 - half[y], box.left + 6 + half[y], box.top + y,
                            pushed || disabled ? kFaceColour : kWindowColour);
            }
            // A 5 by 5 dot over columns and rows 4 to 8, centred in the 13-pixel box.
            if (n.check)
                c.fill(RECT{box.left + 4, box.top + 4, box.left + 9, box.top + 9}, ink);
        }
        else
        {
            c.fill(box, pushed || disabled ? kFaceColour : kWindowColour);
            c.frame(box, kDarkShadowColour);
            if (n.check)
                for (int i = 0; i < 7; ++i)
                {
                    // A tick: down three rows, then up.
                    const int x = box.left + 3 + i;
                    // Gives the offsets 5, 6, 7, 6, 5, 4, 3 from the top of the box for i from 0
                    // to 6, each a stroke three pixels high.
                    const int y = i < 3 ? box.top + 5 + i : box.top + 7 - (i - 2);
                    c.vline(x, y, y + 3, ink);
                }
        }
        const RECT label{r.left + s + 4, r.top, r.right, r.bottom};
        textIn(c, font, label, text, ink, 0);
        if (n.focus)
        {
            const int w = c.textWidth(font, text), h = fontHeight(font);
            const int y = r.top + (r.bottom - r.top - h) / 2;
            // The focus mark surrounds the text and not the whole control, and stops at the
            // control's right edge when the text is longer.
            c.dotted(RECT{label.left - 1, y - 1, std::min<LONG>(label.left + w + 1, r.right), y + h + 1},
                     kTextColour);
        }
        return;
    }
    // A push button (or a check box drawn as one).
    const bool pressed = buttonPushed(n.hwnd) || (pushLike && n.check);
    const bool isDefault = type == BS_DEFPUSHBUTTON;
    c.fill(r, pressed && pushLike && n.check ? kPressedColour : kFaceColour);
    RECT face = r;
    // The dark outline takes one pixel and the face shrinks by as much, so the raised edge drawn
    // next sits inside it and does not overwrite it.
    if (isDefault || n.focus)
    {
        c.frame(face, kTextColour);
        face = RECT{face.left + 1, face.top + 1, face.right - 1, face.bottom - 1};
    }
    if (pressed)
        c.frame(face, kShadowColour);
    else
        c.raised(face);
    RECT label = face;
    // A pressed button's label moves one pixel right and down. The focus mark below is placed from
    // the face, so it stays where it is.
    if (pressed)
        label = RECT{label.left + 1, label.top + 1, label.right + 1, label.bottom + 1};
    textIn(c, font, label, text, ink, 1, 2);
    if (n.focus)
        c.dotted(RECT{face.left + 3, face.top + 3, face.right - 3, face.bottom - 3}, kTextColour);
}

void drawStatic(Canvas& c, const Node& n, HFONT font)
{
    const RECT& r = n.client;
    // The low five bits hold the static's type as a number. Types other than centre and right are
    // drawn left-aligned.
    const int align = (n.style & 0x1F) == SS_CENTER ? 1 : (n.style & 0x1F) == SS_RIGHT ? 2 : 0;
    const std::string text = withoutMnemonics(n.text);
    const int h = fontHeight(font);
    int y = r.top;
    size_t start = 0;
    // The comparison allows start to equal the size, so an empty text or one ending in a line feed
    // makes one last pass with an empty line and leaves through the break. "A\r\nB" draws "A" at
    // the top and "B" one line height lower, without the carriage return. Long lines are cut at
    // the client edge, not wrapped.
    while (start <= text.size())
    {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const int w = c.textWidth(font, line);
        const int x = align == 1 ? r.left + (r.right - r.left - w) / 2 : align == 2 ? r.right - w : r.left;
        c.text(font, x, y, line, (n.style & WS_DISABLED) ? kGrayTextColour : kTextColour, r);
        y += h;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

// A scroll bar across r (vertical or not), with arrows and a thumb.
void drawScrollBar(Canvas& c, const RECT& r, bool vertical, const ScrollInfo& s)
{
    // The track goes down first, then the arrow boxes and the thumb cover parts of it.
    c.fill(r, 0xE8E8E8);
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    const RECT first = vertical ? RECT{r.left, r.top, r.right, r.top + kScrollBar}
                                : RECT{r.left, r.top, r.left + kScrollBar, r.bottom};
    const RECT last = vertical ? RECT{r.left, r.bottom - kScrollBar, r.right, r.bottom}
                               : RECT{r.right - kScrollBar, r.top, r.right, r.bottom};
    for (const RECT& b : {first, last})
    {
        c.fill(b, kFaceColour);
        c.raised(b);
    }
    const int cx1 = (first.left + first.right) / 2, cy1 = (first.top + first.bottom) / 2;
    const int cx2 = (last.left + last.right) / 2, cy2 = (last.top + last.bottom) / 2;
    if (vertical)
    {
        c.arrow(cx1, cy1, true, kTextColour);
        c.arrow(cx2, cy2, false, kTextColour);
    }
    else
    {
        c.arrowSide(cx1, cy1, true, kTextColour);
        c.arrowSide(cx2, cy2, false, kTextColour);
    }
    int offset = 0, size = 0;
    // With no thumb to show, the bar keeps its arrows and an empty track. Otherwise offset is
    // counted from the start of the bar and already includes the first arrow box.
    if (!scrollThumb(s, length, &offset, &size))
        return;
    const RECT thumb = vertical ? RECT{r.left, r.top + offset, r.right, r.top + offset + size}
                                : RECT{r.left + offset, r.top, r.left + offset + size, r.bottom};
    c.fill(thumb, kFaceColour);
    c.raised(thumb);
}

// Byte offsets of one line in the whole text. The end is exclusive and leaves out the line break.
struct EditLine
{
    int start;
    int end;
};

// The text must already end where the line ends, because the line is taken as everything from
// lineStart on. Selection offsets refer to the whole text and are rebased to the line here.
void drawEditLine(Canvas& c, HFONT font, const RECT& area, int x, int y, const std::string& text, int lineStart,
                  const EditView& v, bool showSelection, uint32_t ink)
{
    const std::string line = text.substr(size_t(lineStart));
    c.text(font, x, y, line, ink, area);
    // For a line that starts at 10 and has 5 bytes, a selection from 12 to 20 gives a = 2 and b =
    // 5. A selection wholly before or after the line gives a >= b and nothing is highlighted.
    const int a = std::max(v.selStart - lineStart, 0);
    const int b = std::min<int>(v.selEnd - lineStart, static_cast<int>(line.size()));
    if (!showSelection || a >= b)
        return;
    const std::vector<int> w = prefixWidths(font, line);
    const RECT sel{x + w[size_t(a)], y, x + w[size_t(b)], y + fontHeight(font)};
    c.fill(intersect(sel, area), kHighlightColour);
    const RECT clip = intersect(sel, area);
    // The whole line is drawn again from the same x and cut to the selection, so the highlighted
    // letters fall exactly on the normal ones.
    c.text(font, x, y, line, kHighlightTextColour, clip);
}

void drawEdit(Canvas& c, const Node& n, HFONT font)
{
    const RECT& r = n.client;
    const bool readOnly = (n.style & ES_READONLY) != 0 || (n.style & WS_DISABLED) != 0;
    // A read-only or disabled single-line edit takes the face colour, while a multi-line one keeps
    // the window colour.
    c.fill(r, readOnly && !(n.style & ES_MULTILINE) ? kFaceColour : kWindowColour);
    EditView v;
    editView(n.hwnd, &v);
    const int h = fontHeight(font);
    const uint32_t ink = (n.style & WS_DISABLED) ? kGrayTextColour : kTextColour;
    const bool showSelection = n.focus;
    if (!(n.style & ES_MULTILINE))
    {
        // A control lower than the font starts its text at the top edge, so the bottom gets cut
        // and not both ends.
        const int y = r.top + std::max(0, (static_cast<int>(r.bottom - r.top) - h) / 2);
        const int x = r.left + 2 - v.scrollX;
        const RECT area{r.left + 1, r.top, r.right - 1, r.bottom};
        drawEditLine(c, font, area, x, y, n.text, 0, v, showSelection, ink);
        if (n.focus)
        {
            const std::vector<int> w = prefixWidths(font, n.text);
            // The caret comes from the edit module after the text was copied, so it is capped to
            // the copy's length. prefixWidths has one entry more than the text has bytes, which
            // makes the end position a valid index.
            const int cx = x + w[size_t(std::min<int>(v.caret, static_cast<int>(n.text.size())))];
            c.fill(intersect(RECT{cx, y, cx + 1, y + h}, area), kTextColour);
        }
        return;
    }
    // Lines of the multi-line text.
    std::vector<EditLine> lines;
    int start = 0;
    for (int i = 0; i < static_cast<int>(n.text.size()); ++i)
        if (n.text[size_t(i)] == '\n')
        {
            // "ab\r\ncd" gives {0, 2} and later {4, 6}. The test i > start keeps an empty line
            // from looking back into the line before it.
            lines.push_back({start, i > start && n.text[size_t(i) - 1] == '\r' ? i - 1 : i});
            start = i + 1;
        }
    // What follows the last line feed is a line too, even when empty, so there is at least one
    // line for the caret to stand on.
    lines.push_back({start, static_cast<int>(n.text.size())});
    RECT area{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    // Counts whole rows: a client 60 high leaves 58 inside the margin, less 2 is 56, which holds 3
    // rows of 16. The loop below goes one row further to show a partly visible line at the bottom.
    const int rows = std::max(1, (static_cast<int>(area.bottom - area.top) - 2) / h);
    const bool bar = (n.style & WS_VSCROLL) != 0;
    if (bar)
        area.right = std::max(area.left, r.right - kScrollBar);
    for (int i = 0; i <= rows && v.firstLine + i < static_cast<int>(lines.size()); ++i)
    {
        const EditLine& l = lines[size_t(v.firstLine + i)];
        // Cut at the line's end but kept from the beginning of the text, so that l.start and the
        // selection offsets still apply.
        const std::string text = n.text.substr(0, size_t(l.end));
        drawEditLine(c, font, area, area.left + 1, area.top + 1 + i * h, text, l.start, v, showSelection, ink);
        // The end is included so the caret shows after the last character. The next line starts at
        // least one byte later, so two lines can't both claim it.
        if (n.focus && v.caret >= l.start && v.caret <= l.end)
        {
            const std::vector<int> w = prefixWidths(font, n.text.substr(size_t(l.start), size_t(l.end - l.start)));
            const int cx = area.left + 1 + w[size_t(v.caret - l.start)];
            const int cy = area.top + 1 + i * h;
            c.fill(intersect(RECT{cx, cy, cx + 1, cy + h}, area), kTextColour);
        }
    }
    if (bar)
        drawScrollBar(c, RECT{r.right - kScrollBar, r.top, r.right, r.bottom}, true,
                      ScrollInfo{static_cast<int>(lines.size()), rows, v.firstLine});
}

void drawListBox(Canvas& c, const Node& n, HFONT font)
{
    const RECT& r = n.client;
    c.fill(r, kWindowColour);
    ListBoxView v;
    listBoxView(n.hwnd, &v);
    // Two pixels more than the font, which leaves the text a pixel of room above and below.
    const int h = fontHeight(font) + 2;
    for (int i = v.top; i < static_cast<int>(v.entries.size()); ++i)
    {
        const RECT row{r.left, r.top + (i - v.top) * h, r.right, r.top + (i - v.top + 1) * h};
        // Stops at the first row that lies fully below the client area. A partly visible one is
        // still drawn and cut by the clip.
        if (row.top >= r.bottom)
            break;
        const bool selected = i == v.current;
        if (selected)
            c.fill(row, kHighlightColour);
        textIn(c, font, row, v.entries[size_t(i)], selected ? kHighlightTextColour : kTextColour, 0, 2);
    }
}

void drawListView(Canvas& c, const Node& n, HFONT font)
{
    const RECT& r = n.client;
    c.fill(r, kWindowColour);
    ListViewView v;
    // Without a view from the list view module, the control stays an empty box in the window
    // colour.
    if (!listViewView(n.hwnd, &v))
        return;
    const bool header = (n.style & LVS_NOCOLUMNHEADER) == 0;
    int total = 0;
    for (const ListColumnView& col : v.columns)
        total += col.width;
    const int width = r.right - r.left, height = r.bottom - r.top;
    const int headerHeight = header ? LISTVIEW_HEADER_HEIGHT : 0;
    // The same parts as the control's own layout.
    bool vbar = false, hbar = false;
    // Each scroll bar takes room that may make the other one necessary, hence the second pass.
    // With a width of 200, columns of 190 in total and many rows, the first pass asks for the
    // vertical bar alone. If that bar is 16 wide, the second pass has 184 left, less than 190, and
    // adds the horizontal one.
    for (int pass = 0; pass < 2; ++pass)
    {
        const int rowsWidth = width - (vbar ? kScrollBar : 0);
        const int rowsHeight = height - headerHeight - (hbar ? kScrollBar : 0);
        hbar = total > rowsWidth;
        vbar = v.rowCount * LISTVIEW_ROW_HEIGHT > rowsHeight;
    }
    // A control smaller than its header and bars gets an empty rows area and not a negative one.
    const int rowsWidth = std::max(0, width - (vbar ? kScrollBar : 0));
    const int rowsHeight = std::max(0, height - headerHeight - (hbar ? kScrollBar : 0));
    const RECT rowsArea{r.left, r.top + headerHeight, r.left + rowsWidth, r.top + headerHeight + rowsHeight};
    const bool fullRow = (v.exStyle & LVS_EX_FULLROWSELECT) != 0;
    const bool focused = n.focus;
    for (size_t i = 0; i < v.rows.size(); ++i)
    {
        const ListRowView& row = v.rows[i];
        // Rows are placed by their index in v.rows from the top of the area with no scroll offset
        // applied, so the first entry is the first row shown.
        const int top = rowsArea.top + static_cast<int>(i) * LISTVIEW_ROW_HEIGHT;
        const RECT line{rowsArea.left, top, rowsArea.right, top + LISTVIEW_ROW_HEIGHT};
        int x = r.left - v.scrollX;
        const uint32_t back = fromColorref(row.textBk);
        for (size_t col = 0; col < v.columns.size(); ++col)
        {
            const int w = v.columns[col].width;
            RECT cell{x, top, x + w, top + LISTVIEW_ROW_HEIGHT};
            const RECT shown = intersect(cell, rowsArea);
            // Without full-row selection the highlight covers just the first column.
            const bool highlight = row.selected && (fullRow || col == 0);
            // A selected row in a list without focus gets the inactive highlight and keeps its own
            // text colour.
            const uint32_t cellBack = highlight ? (focused ? kHighlightColour : kInactiveHighlightColour) : back;
            const uint32_t ink = highlight && focused ? kHighlightTextColour : fromColorref(row.text);
            c.fill(shown, cellBack);
            // A row may carry fewer texts than there are columns. The remaining cells are filled
            // but left blank.
            if (col < row.texts.size())
                textIn(c, font, intersect(cell, rowsArea), row.texts[col], ink, 0, 6);
            x += w;
        }
        // The row's background beyond the last column.
        if (x < rowsArea.right)
            c.fill(intersect(RECT{x, top, rowsArea.right, top + LISTVIEW_ROW_HEIGHT}, rowsArea), kWindowColour);
        // Comes after the cells are filled, which would otherwise cover the line. Rows are
        // separated, columns are not.
        if (v.exStyle & LVS_EX_GRIDLINES)
            c.hline(line.left, line.right, line.bottom - 1, 0xE0E0E0);
        // The mark spans the columns' full width and scrolls with them, cut to the visible area.
        if (focused && row.focused)
            c.dotted(intersect(RECT{r.left - v.scrollX, top, r.left - v.scrollX + total, top + LISTVIEW_ROW_HEIGHT},
                               rowsArea),
                     kTextColour);
    }
    if (header)
    {
        const RECT bar{r.left, r.top, r.right, r.top + headerHeight};
        c.fill(bar, kFaceColour);
        int x = r.left - v.scrollX;
        // The bar is filled across the whole control, but the columns stop where the rows do, so
        // the part above a vertical scroll bar stays plain.
        const RECT headerArea{r.left, r.top, r.left + rowsWidth, r.top + headerHeight};
        for (size_t col = 0; col < v.columns.size(); ++col)
        {
            const ListColumnView& column = v.columns[col];
            const RECT cell{x, r.top, x + column.width, r.top + headerHeight};
            const RECT saved = c.clip();
            // bevel and arrow take no limiting rectangle of their own, so the clip is narrowed
            // around each column and put back afterwards.
            c.setClip(intersect(saved, headerArea));
            c.bevel(cell, kWindowColour, kShadowColour);
            // The low two bits of the format hold the alignment; other bits may be set beside
            // them.
            const int align = (column.fmt & 3) == LVCFMT_CENTER ? 1 : (column.fmt & 3) == LVCFMT_RIGHT ? 2 : 0;
            // The sorted column gives up 10 pixels at its right end, so the title does not run
            // under the arrow centred 8 pixels from the edge.
            textIn(c, font, RECT{cell.left, cell.top, cell.right - (static_cast<int>(col) == v.sortColumn ? 10 : 0),
                                 cell.bottom},
                   column.text, kTextColour, align, 6);
            if (static_cast<int>(col) == v.sortColumn)
                c.arrow(cell.right - 8, (cell.top + cell.bottom) / 2, v.sortAscending, kShadowColour);
            c.setClip(saved);
            x += column.width;
        }
    }
    // This bar counts in rows and the horizontal one in pixels. scrollThumb uses ratios, so it
    // needs just one unit per bar.
    if (vbar)
        drawScrollBar(c, RECT{r.left + rowsWidth, rowsArea.top, r.right, rowsArea.bottom}, true,
                      ScrollInfo{v.rowCount, std::max(1, rowsHeight / LISTVIEW_ROW_HEIGHT), v.top});
    if (hbar)
        drawScrollBar(c, RECT{r.left, rowsArea.bottom, r.left + rowsWidth, r.bottom}, false,
                      ScrollInfo{total, rowsWidth, v.scrollX});
    // The square where the two bars meet belongs to neither of them.
    if (vbar && hbar)
        c.fill(RECT{r.left + rowsWidth, rowsArea.bottom, r.right, r.bottom}, kFaceColour);
}

// The drop lists of open combo boxes, drawn after everything else.
struct DropList
{
    RECT box;
    HFONT font;
    ComboView view;
};

// Draws the closed box at once, but an open list is just recorded in drops. DrawWindowImage paints
// it after the whole tree, or windows later in the z-order would cover it.
void drawCombo(Canvas& c, const Node& n, HFONT font, std::vector<DropList>& drops)
{
    // The box is the top of the control; the height of the control is the
    // room the drop list may take.
    const RECT& r = n.client;
    ComboView v;
    comboView(n.hwnd, &v);
    const int boxHeight = std::min<int>(r.bottom - r.top, fontHeight(font) + 8);
    const RECT box{r.left, r.top, r.right, r.top + boxHeight};
    c.fill(box, kWindowColour);
    c.sunken(box);
    // The button is 17 wide and sits inside the two-pixel sunken edge.
    const RECT button{box.right - 2 - 17, box.top + 2, box.right - 2, box.bottom - 2};
    c.fill(button, kFaceColour);
    if (v.dropped)
        c.frame(button, kShadowColour);
    else
        c.raised(button);
    c.arrow((button.left + button.right) / 2, (button.top + button.bottom) / 2, false, kTextColour);
    const RECT textArea{box.left + 3, box.top + 3, button.left - 1, box.bottom - 3};
    // No selection, or an index outside the entries, shows an empty box.
    const std::string shown = v.current >= 0 && v.current < static_cast<int>(v.entries.size())
                                  ? v.entries[size_t(v.current)]
                                  : std::string();
    // While the list is open the highlight belongs to its hot row, so the box goes back to plain
    // colours.
    if (n.focus && !v.dropped)
    {
        c.fill(textArea, kHighlightColour);
        textIn(c, font, textArea, shown, kHighlightTextColour, 0, 1);
    }
    else
        textIn(c, font, textArea, shown, kTextColour, 0, 1);
    // The view is moved away here, so nothing may read v after this.
    if (v.dropped)
        drops.push_back(DropList{box, font, std::move(v)});
}

void drawDropList(Canvas& c, const DropList& d)
{
    const int count = static_cast<int>(d.view.entries.size());
    // At most eight entries show at once, and more bring a scroll bar. The list is 2 pixels higher
    // than its rows for the frame, so an empty list is a box 2 pixels high.
    const int shown = std::min(8, count);
    const RECT list{d.box.left, d.box.bottom, d.box.right, d.box.bottom + shown * kComboItem + 2};
    c.fill(list, kWindowColour);
    c.frame(list, kTextColour);
    const bool bar = count > shown;
    const RECT items{list.left + 1, list.top + 1, list.right - 1 - (bar ? kScrollBar : 0), list.bottom - 1};
    for (int i = 0; i < shown; ++i)
    {
        const int index = d.view.top + i;
        // A top position near the end can leave fewer entries than rows, and the rest of the list
        // then stays blank.
        if (index >= count)
            break;
        const RECT row{items.left, items.top + i * kComboItem, items.right, items.top + (i + 1) * kComboItem};
        const bool hot = index == d.view.hot;
        if (hot)
            c.fill(row, kHighlightColour);
        textIn(c, d.font, row, d.view.entries[size_t(index)], hot ? kHighlightTextColour : kTextColour, 0, 2);
    }
    if (bar)
        drawScrollBar(c, RECT{items.right, items.top, list.right - 1, items.bottom}, true,
                      ScrollInfo{count, shown, d.view.top});
}

// Ignores case, as Windows does for class names. The lengths are compared first, which keeps
// std::equal from reading past the end of name.
bool isClass(const Node& n, const char* name)
{
    return n.cls.size() == std::strlen(name) &&
           std::equal(n.cls.begin(), n.cls.end(), name,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) ==
                                                  std::tolower(static_cast<unsigned char>(b)); });
}

// Draws a window, then its children over it. The clip is narrowed twice, to the window for the
// frame and to the client area for the contents and children, and the caller's clip is restored on
// either way out, so siblings don't affect each other.
void drawNode(Canvas& c, const Node& n, std::vector<DropList>& drops)
{
    const RECT saved = c.clip();
    c.setClip(intersect(saved, n.rect));
    // Children are clipped to their parent, so with nothing of the window showing the whole
    // subtree can be skipped.
    if (empty(c.clip()))
    {
        c.setClip(saved);
        return;
    }
    HFONT font = controlFont(n.hwnd);
    drawNonClient(c, n, font);
    c.setClip(intersect(saved, n.client));
    if (isClass(n, "BUTTON"))
    {
        // drawButton paints just the box, frame and label of these types, so their background is
        // laid here. Push buttons and push-like ones fill themselves.
        if ((n.style & BS_TYPEMASK) != BS_PUSHBUTTON && (n.style & BS_TYPEMASK) != BS_DEFPUSHBUTTON &&
            !(n.style & BS_PUSHLIKE))
            c.fill(n.client, kFaceColour);
        drawButton(c, n, font);
    }
    else if (isClass(n, "STATIC"))
        drawStatic(c, n, font);
    else if (isClass(n, "EDIT"))
        drawEdit(c, n, font);
    else if (isClass(n, "LISTBOX"))
        drawListBox(c, n, font);
    else if (isClass(n, WC_LISTVIEWA))
        drawListView(c, n, font);
    else if (isClass(n, WC_COMBOBOXA))
    {
        c.setClip(intersect(saved, n.rect));
        drawCombo(c, n, font, drops);
    }
    else if (n.cls == WC_DIALOG || n.background || n.top)
    {
        if (!(n.exStyle & WS_EX_TRANSPARENT))
            c.fill(n.client, backgroundOf(n));
    }
    for (const Node& child : n.children)
        drawNode(c, child, drops);
    c.setClip(saved);
}
} // namespace

namespace platform_win::detail
{
// Sizes and places the thumb in proportion. With a track of 100, a total of 50, a page of 10 and a
// position of 20, the thumb is 20 long and starts (100 - 20) * 20 / 40 = 40 pixels after the first
// arrow. Returns false and leaves the outputs alone when everything fits on a page or the track is
// under 8 pixels.
bool scrollThumb(const ScrollInfo& s, int length, int* offset, int* size)
{
    const int track = length - 2 * kScrollBar;
    if (s.total <= s.page || s.total <= 0 || track < 8)
        return false;
    const int thumb = std::max(8, track * s.page / s.total);
    const int range = std::max(1, s.total - s.page);
    // The position is clamped, so one beyond the end still leaves the thumb inside the track.
    const int at = kScrollBar + (track - thumb) * std::clamp(s.pos, 0, range) / range;
    if (offset)
        *offset = at;
    if (size)
        *size = thumb;
    return true;
}

// Made on the first call and then shared; C++ runs the initialisation of a local static once even
// if threads race. Callers must not delete it.
HFONT defaultControlFont()
{
    static HFONT font = []
    {
        LOGFONTA lf{};
        // A negative height asks for the size of the characters and not of the whole cell, so
        // lines come out somewhat taller than 12.
        lf.lfHeight = -12;
        lf.lfWeight = FW_NORMAL;
        lf.lfCharSet = DEFAULT_CHARSET;
        std::strcpy(lf.lfFaceName, "MS Shell Dlg");
        return CreateFontIndirectA(&lf);
    }();
    return font;
}

// Asks through WM_GETFONT, which answers null for a control that was given no font. That lookup
// takes the font table's own lock and not the layer lock.
HFONT controlFont(HWND hwnd)
{
    if (HFONT own = reinterpret_cast<HFONT>(controlFontMessage(hwnd, WM_GETFONT, 0, 0)))
        return own;
    return defaultControlFont();
}

// Entry i is the width in pixels of the first i bytes, so there is one entry more than bytes and
// the last is the full width. A single-byte character 6 wide followed by a double-byte one 12 wide
// gives 0, 6, 18, 18: an offset inside the double-byte character counts as after it. Uses a
// context of its own, so no Canvas is needed.
std::vector<int> prefixWidths(HFONT font, const std::string& text)
{
    std::vector<int> widths(text.size() + 1, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    int x = 0;
    for (size_t i = 0; i < text.size();)
    {
        // A lead byte at the very end has no partner and is measured as a single byte.
        const size_t n =
            codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
        SIZE s{};
        GetTextExtentPoint32A(dc, text.c_str() + i, static_cast<int>(n), &s);
        widths[i] = x;
        x += s.cx;
        if (n == 2)
            widths[i + 1] = x;
        i += n;
        widths[i] = x;
    }
    if (old)
        SelectObject(dc, old);
    DeleteDC(dc);
    return widths;
}

int lineHeight(HFONT font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    // Zeroed first, so a failed query returns 0, which fontHeight raises to 1.
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    if (old)
        SelectObject(dc, old);
    DeleteDC(dc);
    return tm.tmHeight;
}

// The caller holds the layer lock. A dialog without a parent counts as drawn by the layer whatever
// its flag says, so clearing the flag doesn't change the answer for it.
bool layerDrawnLocked(const WindowRec& w)
{
    return w.layerDrawn || (w.cls && w.cls->name == WC_DIALOG && !w.parent);
}

void layerDrawingChanged()
{
    // The thread that drives the desktop draws anew before it next waits.
    g_generation.fetch_add(1);
}

// Goes up by one per layerDrawingChanged call, so a value that differs from an earlier one means a
// change was reported in between.
uint64_t layerDrawingGeneration()
{
    return g_generation.load();
}
} // namespace platform_win::detail

namespace platform_win
{
// Copies the tree under the lock, then draws it without. Returns false for an unknown window, an
// empty or too large area, or when no bitmap could be made. A null out still draws and reports
// success.
bool DrawWindowImage(HWND hwnd, WindowImage* out, bool clientOnly)
{
    Node root;
    {
        State& s = state();
        std::lock_guard<std::mutex> guard(s.lock);
        WindowRec* w = findOrFailLocked(hwnd);
        if (!w)
            return false;
        const RECT outer = screenRectLocked(*w);
        const POINT client = clientOriginLocked(*w);
        // For the client area alone its top left becomes (0, 0). The frame then falls outside the
        // image and is clipped away.
        const POINT origin = clientOnly ? client : POINT{outer.left, outer.top};
        root = snapshotLocked(*w, origin, s.focus);
        root.top = true;
    }
    const RECT area = clientOnly ? root.client : root.rect;
    const int width = area.right - area.left, height = area.bottom - area.top;
    // The limit on each side keeps the bitmap to at most 16384 * 16384 * 4 bytes, which is 1 GiB.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return false;
    Canvas c(width, height);
    if (!c.ready())
        return false;
    // Gives a defined colour to places that no window paints.
    c.fill(RECT{0, 0, width, height}, kFaceColour);
    std::vector<DropList> drops;
    drawNode(c, root, drops);
    c.setClip(RECT{0, 0, width, height});
    // Runs under the full canvas clip, so a list may reach beyond its combo box and that box's
    // parent, but not beyond the image.
    for (const DropList& d : drops)
        drawDropList(c, d);
    if (out)
        c.copyTo(*out);
    return true;
}

// Draws the text into a canvas of its own and looks for exactly those pixels in the area. The
// comparison covers the paper between the letters too, so font, ink and background must all match.
// The pixel count is checked up front because the search reads the image at computed places.
bool ImageShowsText(const WindowImage& image, const RECT& area, const char* text, uint32_t ink, uint32_t paper,
                    HFONT font)
{
    const RECT a = intersect(area, RECT{0, 0, image.width, image.height});
    const int w = a.right - a.left, h = a.bottom - a.top;
    if (!text || !*text || w <= 0 || h <= 0 || image.pixels.size() < size_t(image.width) * size_t(image.height))
        return false;
    Canvas want(w, h);
    if (!want.ready())
        return false;
    // Masked like the pixels from copyTo, or a paper value with a high byte would differ from
    // every pixel and count as ink.
    want.fill(RECT{0, 0, w, h}, paper & 0xFFFFFF);
    want.text(font ? font : defaultControlFont(), 0, 0, text, ink & 0xFFFFFF, RECT{0, 0, w, h});
    WindowImage ref;
    want.copyTo(ref);
    // The reference's inked box, looked for at every place in the area.
    int minX = w, minY = h, maxX = -1, maxY = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ref.At(x, y) != (paper & 0xFFFFFF))
            {
                minX = std::min(minX, x);
                minY = std::min(minY, y);
                maxX = std::max(maxX, x);
                maxY = std::max(maxY, y);
            }
    // No ink at all, as with a text of spaces or ink equal to paper, counts as not found. An empty
    // box would otherwise match anywhere.
    if (maxX < 0)
        return false;
    // The shift starts where the inked box touches the area's top left and ends at its bottom
    // right. With 20 rows and ink in rows 3 to 12, dy runs from -3 to 7.
    for (int dy = -minY; dy + maxY < h; ++dy)
        for (int dx = -minX; dx + maxX < w; ++dx)
        {
            bool same = true;
            for (int y = minY; y <= maxY && same; ++y)
                for (int x = minX; x <= maxX && same; ++x)
                    same = image.At(a.left + x + dx, a.top + y + dy) == ref.At(x, y);
            if (same)
                return true;
        }
    return false;
}

// Stores the flag under the layer lock. An unknown window changes nothing.
void SetWindowDrawnByLayer(HWND hwnd, bool drawn)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    if (WindowRec* w = findOrFailLocked(hwnd))
        w->layerDrawn = drawn;
}

// Can be true for a window whose flag was not set, because layerDrawnLocked also counts dialogs
// without a parent. An unknown window gives false.
bool IsWindowDrawnByLayer(HWND hwnd)
{
    State& s = state();
    std::lock_guard<std::mutex> guard(s.lock);
    WindowRec* w = findOrFailLocked(hwnd);
    return w && layerDrawnLocked(*w);
}
} // namespace platform_win
