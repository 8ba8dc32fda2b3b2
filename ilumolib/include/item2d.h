#pragma once
// Item2D: the item's rectangle (position, size, margins, a scrollable
// content view, a z order), its visibility and its painting. Every item of
// the runtime and of the plug-ins is an Item2D.
#include <cstdint>

#include "font.h"
#include "itemthreads.h"
#include "wintypes.h"

class Graphics;
class ItemStyle;
struct lumo_Vector3;
struct lumo_Vector4;


class LUMO2_API Item2D : public ItemThreads
{
    // The 2D members (place, size, colour, clip, style, attached items);
    // unknown names go on to ItemSystem's. Assignments turn their text into
    // the method's arguments; the mouse handler names take script code.
    SCRIVO_MEMBER_TABLE(Item2D, ItemSystem)

public:
    // Also marks the placeholder item live and takes a reference to it, so
    // it is never freed.
    Item2D();
    ~Item2D() override;

    // Operations this level adds, in table order.
    // Stores the position unless OnSetPos refuses it.
    virtual void setPos(int x, int y);
    // Accepts the position unchanged.
    virtual bool OnSetPos(int& x, int& y) { (void)x, (void)y; return true; }
    // Adds the item's content origin and those of its ancestors to (x, y).
    virtual void getPosOfWindow(int& x, int& y);
    // Stores the size unless OnSize refuses it; whether it was stored.
    virtual bool setSize(int width, int height);
    virtual bool OnSize(int& width, int& height) { (void)width, (void)height; return true; }
    virtual bool setClientSize(int width, int height);
    // setClientSize in two steps, for a caller holding a lock the size
    // procedure must not run under: storeClientSize stores the size as
    // setSize does (whether it was stored); announceSize then runs the size
    // procedure, repaints and tells the parent.
    bool storeClientSize(int width, int height);
    void announceSize();
    // Passes the notice that the item changed up to the parent.
    virtual void tellParentAdjust();
    virtual void getDocumentSize(int& width, int& height);
    virtual void getScrollSize(int& width, int& height);
    virtual bool OnMoveViewTo(int& x, int& y) { (void)x, (void)y; return true; }
    virtual void moveView(int dx, int dy);
    virtual void moveViewTo(int x, int y);
    virtual void getView(int& x, int& y);
    // Paints the item and its subtree: its font, origin and clip around
    // paintTo, each restored afterwards.
    virtual void paint(Graphics* g);
    // What lies inside the box: background, children, border, cursor.
    virtual void paintTo(Graphics* g);
    // Whether Item2D's own paintTo would draw nothing: no background, no
    // children, no font of its own (its box), not the window's cursor item.
    // A class that keeps that paintTo may then skip paint: the origin and
    // clip it sets around nothing change nothing.
    bool paintToDrawsNothing();
    virtual void paintChild(Graphics* g);
    // Asks the ancestors; a window answers by drawing its cursor.
    virtual bool paintMyCursor(Item* item, Graphics* g);
    // Whether the point (content coordinates) is inside every clipping
    // ancestor.
    virtual bool isVisibleThisPoint(int x, int y);
    // Hiding drops the focus and the pressed button; each change tells the
    // parent and calls "CheckParentShow" on every descendant.
    virtual void setVisible(bool on);
    // Whether the item and its ancestors up to its window are visible.
    virtual bool canSee();
    virtual Graphics* getGraph() { return nullptr; }
    virtual void clipani(int x, int y, int width, int height) { (void)x, (void)y, (void)width, (void)height; }
    virtual void clipani(int frame) { clipani(-1, -1, 1, frame); }
    virtual void addaniframe(int a, int b, int c, int d, int e) { (void)a, (void)b, (void)c, (void)d, (void)e; }
    virtual int getFramesCount() { return 0; }
    // The item's own font, or none.
    virtual Font* getFont();
    // The font the item's text uses: its own (from is set to the item) or the
    // nearest ancestor's (from is left alone).
    virtual Font* getFontTop(Item*& from);
    // The item's own font, made on first use from the inherited one.
    virtual Font* createFont();
    // "no", "yes"/"auto", or "hclass;vclass" (horizontal first).
    virtual void setScroll(const char* text);
    // "no" deletes the bar and leaves the placeholder item; "yes" or null
    // makes a bar of the system class, any other text of that class.
    virtual void setVScroll(const char* text);
    virtual void setHScroll(const char* text);
    // A position of 1.0 is 200 pixels; the rotation and number are not used.
    virtual void setPos3d(lumo_Vector3* pos, lumo_Vector4* dir, int number);
    virtual int getPos3d(lumo_Vector3* pos, lumo_Vector4* dir);
    virtual void __adjustPosAndSize(Item* child) { (void)child; }

    // The tree events of the rectangle: moves, largest child, text
    // decoration, point tests and the document size.
    bool OnEvent(uint32_t message, Event* e) override;

    // Position texts: decimal, or "n%" of the parent's width (height);
    // offsets are decimal texts or null.
    void setPos(const char* x, const char* y, const char* offsetX, const char* offsetY);
    void setPosition(int x, int y) { setPos(x, y); }
    // Moves without the hook or a z change.
    void move(int dx, int dy);
    void setOffset(int dx, int dy);
    void getOffset(int& dx, int& dy) const;
    void getPosOfParents(Item* stop, int& x, int& y);
    void rotate(int value) { m_nRotate = value; }
    int getRotate() const { return m_nRotate; }

    // Sizes as texts: "n%" (to the layout record) or decimal; null keeps
    // the current value.
    bool setSize(const char* width, const char* height);
    // Negative values are percents of their magnitude; both go to the
    // layout record with the extra pixels.
    bool setSize(int width, int height, int extraWidth, int extraHeight);
    int getClientWidth();
    int getClientHeight();
    void setMargin(const int* left, const int* top, const int* right, const int* bottom);
    void getMargin(int* left, int* top, int* right, int* bottom) const;
    bool getAutoSize(int& widthPercent, int& heightPercent) const;
    void __getHasSetSize(int& width, int& height) const;
    // Marks the width and/or height as given by a script or page.
    void __markSizeGiven(bool width, bool height)
    {
        m_dwFlags2D |= (width ? kWidthGiven : 0u) | (height ? kHeightGiven : 0u);
    }
    // The scroll bar (1 horizontal, else vertical); null while none.
    Item* getScrollBar(int which);
    // Deletes the bar (1 horizontal, else vertical), leaving the placeholder
    // item in its variable; nothing while the runtime shuts down.
    void delScrollBar(int which);
    // Replays the style class (null: the item's markup class) of the
    // enclosing "Html" item on the item; the text is not changed.
    void __addCssClass(const char* className);
    // The fill image child "~$FillImgs" (made on first use) takes the
    // source; "src+markup" also runs the markup on the child.
    void setFillImg(const char* source);

    ItemStyle* __createItemStyle();
    ItemStyle* __getItemStyle() const { return m_pItemStyle; }
    void setHalign(int percent, int offset);
    void setValign(int percent, int offset);
    void _autoSizeUpdate();
    // The 2D step of every update: the layout record and the z sort flags.
    void _update2D();
    // The nearest clipping ancestor; the item itself when there is none.
    Item2D* __findEnableClipParent();

    // Sets the view without the hook or smooth scrolling.
    void _moveViewTo(int x, int y);
    // Scrolls to (x, y) of the document, kept inside it.
    void scrollTo(int x, int y);

    // Point in content coordinates: inside the box (or, for items that are
    // not rectangles, on one of the children).
    bool pointInView(int x, int y);

    void __setTypesetLineHeight(int height) { m_nLineHeight = height; }
    int __getTypesetLineHeight() const { return m_nLineHeight; }
    void __setIsRect(bool on) { setFlag(kRectangular, on); }
    bool __getIsRect() const { return (m_dwFlags2D & kRectangular) != 0; }
    void enableClip(bool on) { setFlag(kClip, on); }
    bool isEnableClip() const { return (m_dwFlags2D & kClip) != 0; }
    bool isAutoZ() const { return (m_dwFlags2D & kAutoZ) != 0; }

    // The process-wide stand-in for a removed scroll bar, size 0 x 0.
    static Item* __getPlaceholder();

    int getX() const { return m_nX; }
    int getY() const { return m_nY; }
    // The z order (0 unless set); larger paints later when children are
    // sorted.
    int getZ() const { return m_nZ; }
    int getWidth() const { return m_nWidth; }
    int getHeight() const { return m_nHeight; }
    int getLeft() const { return m_nX + m_nOffsetX; }
    int getTop() const { return m_nY + m_nOffsetY; }
    int getLeft2() const { return getLeft() + m_cMarginLeft; }
    int getTop2() const { return getTop() + m_cMarginTop; }
    int getViewLeft() const { return getLeft2() + m_nViewX; }
    int getViewTop() const { return getTop2() + m_nViewY; }
    // z from a text: "auto", "top" (above every earlier top), "x" (above all
    // tops so far) or a decimal number.
    void setZindex(const char* value);

    // A colour text: "-n" and decimal numbers, "#rrggbb", the names of the
    // colour table, "parentbk".
    int toRgb(const char* text);
    void setBgcolor(int color) { m_nBgColor = color; }
    int getBgColor() const { return m_nBgColor; }
    void setColor(int color) { m_nColor = color; }
    int getColor() const { return m_nColor; }
    // Transparency in percent, 0 (opaque) to 100; out-of-range values are
    // clamped.
    void setAlpha(int percent);
    int getAlpha() const { return m_bAlpha; }
    void setBorderColor(int color);
    void setBorderSize(int width);
    // A one-pixel border of that colour.
    void setBorder(int color);

    bool repaint(bool whole) { (void)whole; return true; }
    bool willRepaint() const { return true; }
    int getPossitionType() const { return static_cast<int>((m_dwFlags2D >> 7) & 3u); }
    void setPossitionType(int type)
    {
        m_dwFlags2D = (m_dwFlags2D & ~(3u << 7)) | ((static_cast<uint32_t>(type) & 3u) << 7);
    }
    void getItemRect(RECT& rect);
    bool isVisible() const { return (m_dwFlags2D & kVisible) != 0; }
    bool isChildVisible() const { return (m_dwFlags2D & kChildrenVisible) != 0; }
    void setChildVisible(bool on) { setFlag(kChildrenVisible, on); }
    void __setSortByZ() { m_dwFlags2D |= kSortChildrenByZ; }
    // The scroll bar variables may hold bars from now on.
    void __setScrollBarsPresent() { m_dwFlags2D |= kScrollBarsPresent; }
    bool __isSortByZ() const { return (m_dwFlags2D & kSortChildrenByZ) != 0; }

protected:
    static constexpr uint32_t kAutoZ = 1u << 0;
    static constexpr uint32_t kVisible = 1u << 1;
    static constexpr uint32_t kSortChildrenByZ = 1u << 2;
    static constexpr uint32_t kClip = 1u << 3;
    static constexpr uint32_t kWidthGiven = 1u << 4;
    static constexpr uint32_t kHeightGiven = 1u << 5;
    static constexpr uint32_t kRectangular = 1u << 6;
    static constexpr uint32_t kScrollBarsPresent = 1u << 9;
    static constexpr uint32_t kChildrenVisible = 1u << 10;

    void setFlag(uint32_t bit, bool on) { m_dwFlags2D = on ? (m_dwFlags2D | bit) : (m_dwFlags2D & ~bit); }
    void autoZ();

    uint32_t m_dwFlags2D = kVisible | kClip | kRectangular | kChildrenVisible;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nX = 0;
    int32_t m_nY = 0;
    int32_t m_nZ = 0;
    int32_t m_nRotate = 0;
    uint8_t m_cMarginBottom = 0;
    uint8_t m_cMarginLeft = 0;
    uint8_t m_cMarginTop = 0;
    uint8_t m_cMarginRight = 0;
    int16_t m_nOffsetX = 0;
    int16_t m_nOffsetY = 0;
    int32_t m_nViewX = 0;
    int32_t m_nViewY = 0;
    int32_t m_nBgColor = -1;
    uint8_t m_bAlpha = 1;
    int32_t m_nColor = 0;
    int32_t m_nLineHeight = 0;
    ItemStyle* m_pItemStyle = nullptr;
    script::VREFT<Font> m_pFont;

private:
    // A client size plus the margins and the visible scroll bars.
    void outerSize(int& width, int& height);
    // The answers to Event::EVENT_TITEMDRAW and Event::EVENT_POINTIN.
    bool titemDraw(Event* e);
    bool pointIn(Event* e);
};
