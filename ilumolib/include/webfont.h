#pragma once
// The page's flow containers: WebFont, the font-carrying inline container
// every page container derives from; Div, the block container; TypeSet2, the
// scrolling container that lays its content out in lines once per update
// when a layout is due and keeps its view inside the content.
#include <cstdint>
#include <string>
#include <vector>

#include "item.h"

class LUMO2_API WebFont : public Item
{
    LUMO_SCRIPT_CLASS(WebFont, "WebFont", Item, Item)
    // text, color, txtborder: colours of the item's own font.
    SCRIVO_MEMBER_TABLE(WebFont, Item)

public:
    // An inline container: no clip, no rectangle, no mouse test.
    WebFont();
    ~WebFont() override = default;

    // Its own font becomes a copy of the inherited one; the tag's style
    // class and the automatic size follow.
    void OnCreat() override;
    // Lays the children out, unless the item is absolutely placed and the
    // request came from elsewhere (it lays itself out in its own update).
    void __adjustPosAndSize(Item* child) override;
    void update() override;
    void tellParentAdjust() override;

    // Operation WebFont adds: whether the item is an editing line end.
    virtual bool isEnter() { return false; }

    bool isAdjustPending() const { return m_adjustPending != 0; }

protected:
    uint8_t m_adjustPending = 0;
};

// One line of a managed Div; nothing in the runtime fills these lists.
struct TypeSet_line
{
    int top = 0;
    int height = 0;
};

class LUMO2_API Div : public WebFont
{
    LUMO_SCRIPT_CLASS(Div, "Div", WebFont, WebFont)
    // enablelinemanage, as method and property.
    SCRIVO_MEMBER_TABLE(Div, WebFont)

public:
    // A rectangle with its own font (enterheight 0: a line of its own), no
    // clipping and no mouse test.
    Div();
    ~Div() override = default;

    void setEnableLineManage(bool on) { m_lineManage = on; }
    bool isEnableLineManage() const { return m_lineManage; }
    // The lists while line management is on, else null.
    std::vector<TypeSet_line>* getTypeSetLines() { return m_lineManage ? &m_lines : nullptr; }
    std::vector<script::VREFT<Item>>* getTypeSetItems() { return m_lineManage ? &m_items : nullptr; }

    bool OnSize(int& width, int& height) override
    {
        (void)width, (void)height;
        return true;
    }

private:
    bool m_lineManage = false;
    std::vector<TypeSet_line> m_lines;
    std::vector<script::VREFT<Item>> m_items;
};

class LUMO2_API TypeSet2 : public Div
{
    LUMO_SCRIPT_CLASS(TypeSet2, "TypeSet2", Div, Div)
    SCRIVO_MEMBER_TABLE(TypeSet2, Div)

public:
    // Clips, is a rectangle and takes the mouse; a layout is due.
    TypeSet2();
    ~TypeSet2() override = default;

    // Lays out the children of item in lines; writes the content width and
    // height to the outputs when given. width < 1: the clip item's client
    // width.
    static void TYPESET(Item* item, bool fitWidth, bool fitHeight, int* outWidth, int* outHeight, int width);

    void update() override;
    void tellParentAdjust() override;
    // The due layout of the container's content, then the view kept inside
    // it and the scroll bars updated.
    void __adjustPosAndSize(Item* child) override;
    // Keeps the view between 0 and the end of the content.
    bool OnMoveViewTo(int& x, int& y) override;
    bool OnMouseWhell(MouseEvent* e, int x, int y) override;
    // Page Up and Page Down scroll by 50 while focused; never handled.
    bool OnKeyDown(int key) override;
    bool OnMouseDownL(MouseEvent* e, int x, int y) override;
    bool OnMouseUpL(MouseEvent*, int, int) override { return false; }
    bool OnMouseUpR(MouseEvent*, int, int) override { return true; }
    bool OnKeyChar(int) override { return false; }
    bool paintMyCursor(Item*, Graphics*) override { return true; }
    // Answers the find-typeset-root event with itself.
    bool OnEvent(uint32_t message, Event* e) override;

    // Operation TypeSet2 adds after isEnter: no effect here.
    virtual void OnEnter() {}

    // Runs page text in the container: new items become its children.
    void appendHtml(const char* text);
    // The texts of every character item below, in tree order.
    std::string getText();
    // The markup of the contents, as the item tree's markup dump writes it
    // (every item, visible or not).
    std::string getHtml();
    // The child under the point (content coordinates), found with the
    // point search; null when there is none.
    Item* findPointItem(int x, int y);

    int getDocWidth() const { return m_docWidth; }
    int getDocHeight() const { return m_docHeight; }
    bool isLayoutPending() const { return m_layoutPending != 0; }
    void setWheelStep(int step) { m_wheelStep = static_cast<int8_t>(step); }
    int getWheelStep() const { return m_wheelStep; }
    bool getEnableSystemMenu() const { return m_enableSystemMenu != 0; }
    void setEnableSystemMenu(bool on) { m_enableSystemMenu = on ? 1 : 0; }
    // Runs the layout now (twice, as the script method does).
    void startTypeset();

    // The id of the event that finds the flow container above a page.
    static uint32_t EVENT_FINDTYPESET();

private:
    int32_t m_layoutPending = 1;
    int32_t m_docWidth = 0;
    int32_t m_docHeight = 0;
    int8_t m_wheelStep = -10;
    uint8_t m_enableSystemMenu = 0;
};
