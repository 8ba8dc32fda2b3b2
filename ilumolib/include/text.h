#pragma once
// Text: the text item ("Text", "text3d"). One text in one font inside the
// item's rectangle, on one line or many, aligned, with margins, as a
// password or number field. It is the base of every input box; other
// libraries derive from it and call its setters directly.
//
// Characters are fixed cells of the font's nominal width, never measured, so
// layout, hit tests, the caret and painting are the same arithmetic and
// always agree. Texts are GBK bytes; a lead byte and its trail stay together.
//
// The item carries the script interface; all state lives in its model
// (TextPara), made by OnCreat. One process-wide recursive lock guards
// replacing and reading the text, the navigation keys and painting, so item
// threads may replace a text while the main thread paints it. The other
// setters run on the main thread.
#include <cstdint>
#include <mutex>
#include <string>

#include "item.h"
#include "textcaret.h"

class Text;

// The font of a whole text.
class LUMO2_API TextFont
{
public:
    int weight = -1; // 700 bold, -1 normal
    std::string face = "\xcb\xce\xcc\xe5";
    int width = -1; // nominal cell width; below 0: height / 2
    int height = 16;
    int antialias = 0;
    int italic = 0;
    int underline = 0;
    int borderColor = -1; // glyph outline, -1 none
    // graytype first; from 1 up the renderer's gray font takes all seven.
    int graytype[7] = {-1, 0, 20, 0, 0, 5, 50};
    int color = 0xFFFFFF; // handed to the input method

    // The font's attributes that differ from def, as markup; whether any
    // was written.
    static bool toLml(const TextFont& def, const TextFont& own, std::string& out);
};

// One laid-out line: place inside the text area, its bytes (the closing
// CR LF included) and its width in pixels.
struct TextLine
{
    int x = 0;
    int y = 0;
    int first = 0;
    int count = 0;
    int width = 0;
};

// The line table: grows by five records; clearing keeps the storage.
class LUMO2_API LineManage
{
public:
    LineManage() = default;
    LineManage(const LineManage&) = delete;
    LineManage& operator=(const LineManage&) = delete;
    ~LineManage() { delete[] m_lines; }

    // Appends a copy; a failed allocation drops the line.
    void Add(const TextLine& line);
    void clear() { m_count = 0; }
    int count() const { return m_count; }
    int capacity() const { return m_capacity; }
    TextLine& operator[](int i) { return m_lines[i]; }
    const TextLine& operator[](int i) const { return m_lines[i]; }

private:
    TextLine* m_lines = nullptr;
    int m_capacity = 0;
    int m_count = 0;
};

// The model of a Text: every field with its default.
class LUMO2_API TextPara
{
public:
    explicit TextPara(Text* owner);
    TextPara(const TextPara&) = delete;
    TextPara& operator=(const TextPara&) = delete;
    // Deletes the caret item first.
    ~TextPara();

    // Line height and cell width of the font.
    int H() const { return font.height; }
    int W() const { return font.width < 0 ? font.height / 2 : font.width; }
    int length() const { return static_cast<int>(text.size()); }
    bool isLead(int i) const;

    // Breaks the text into lines, aligns them, sizes the item when it sizes
    // itself.
    void layout();
    // Caret from the cursor, kept visible, handed to the caret item.
    void CalcCursorPos();
    void keepCaretVisible();
    // y in item coordinates -> line; x in text coordinates plus the left
    // margin -> byte index.
    int lineAtY(int y) const;
    int indexAtX(int line, int x) const;
    void placeCursorAt(int x, int y, bool setColumn);
    void setCursorIndex(int index);
    void scrollTo(int x, int y);

    void paint(Graphics* g);
    void paintSelection(Graphics* g);
    void paintText(Graphics* g);

    // The model's markup attributes (editable: the owner's IsEdit).
    void getLmlTextPara(std::string& out, bool editable) const;

    // Editing (textedit.cpp). Modifying operations need the owner editable,
    // not read-only and focused; cursor moves need editable and focused.
    bool hasSelection() const;
    // Editable, not read-only, focused.
    bool canModify() const;
    bool isCharAllowed(const unsigned char* bytes, int count) const;
    void insertChar(int ch);
    void insertText(const char* text, bool needFocus);
    bool deleteSelection();
    void keyDelete();
    void keyBackspace();
    // Whether the character stepped over last, walking from the start to
    // below pos, was double-byte.
    static bool endsWithDoubleByte(const char* text, int length, int pos);
    bool collapseSelection(bool toStart);
    void keyLeft(bool shift, bool ctrl);
    void keyRight(bool shift, bool ctrl);
    int wordStart(int p) const;
    int wordEnd(int p) const;
    void keyUp(bool shift, bool ctrl);
    void keyDown(bool shift, bool ctrl);
    void keyPageUp(bool shift);
    void keyPageDown(bool shift);
    void pageBy(int direction, bool shift);
    void keyHome(bool shift, bool wholeText);
    void keyEnd(bool shift, bool wholeText);
    // Cuts after the last whole character that starts before maxsize.
    void truncateToLimit();
    void selectAll();
    void Copy();
    void Cut();
    void Paste();
    void mouseDown(int x, int y);
    void dragSelect(int dx, int dy);
    void selectWord(int x, int y);
    void wheelScroll(int notches);

    std::string excluded;
    Text* owner = nullptr;
    // The caret item of an editable text.
    script::VREFT<Cursor> caret;
    std::string text;
    TextFont font;
    int zoom = 100;
    float zoomFactor = 1.0f;
    int baseHeight = 0;
    bool autoenter = false;
    bool autoheight = false;
    int drawstartx = 0, drawstarty = 0, drawendx = 0, drawendy = 0;
    bool password = false;
    bool onlynumber = false;
    int maxsize = -1;
    bool delfirst = false;
    int halign = 0; // 0 left, 1 centre, 2 right
    int valign = 0; // 0 top, 1 centre, 2 bottom
    int scrollX = 0, scrollY = 0;
    int xspace = 0, yspace = 0;
    int allWidth = 0, allHeight = 0;
    int lineCount = 0;
    bool selectall = false;
    int lostfocuschoicebkcolor = 0x808080;
    int choicebkcolor = 0x08246B;
    int choicecolor = 0xFFFFFF;
    int choicetxtborder = -2;
    bool focused = false;
    int cursorcolor = 0;
    int cursordelay = 500;
    int cursor = 0; // byte index; at the end of a non-empty text, length + 1
    int cursorLine = 0;
    bool after = false;
    int caretX = 0, caretY = 0, caretHeight = 0;
    bool caretDirty = true;
    int caretWidth = 2;
    int column = 0;
    int dragX = 0, dragY = 0;
    int selA = 0, selB = 0; // A follows the cursor, B is the anchor
    LineManage lines;
    bool relayout = true;
    int areaWidth = 0, areaHeight = 0;
    bool mouseSelecting = false;
    bool canenter = false, canctrlenter = false, cantab = false;
    bool fixedSize = false;
    bool readOnly = false;
    bool dbcsToggle = true;
    bool saveselected = false;
    bool noalpha = false;
    bool wheel = false;
    bool tabselectall = true;
    bool showcursor = true;
    unsigned char editStartChr = 0;
    bool resizing = false;

private:
    // Cell width of the character at i and its byte count.
    int cell(int i, int* bytes) const;
    // The advance of a glyph in the text's font as the renderer draws it;
    // nominal when there is no renderer to ask.
    int advance(const char* glyph, int nominal) const;
    bool ownerEditable() const;
    // The caret placed and the column remembered.
    void placeCaret();
    // Sets A to the cursor, and B too unless keep.
    void setBounds(bool keepAnchor);
    int clientWidth() const;
    int clientHeight() const;
};

class LUMO2_API Text : public Item
{
    LUMO_SCRIPT_CLASS(Text, "Text", Item, Item)
    SCRIVO_MEMBER_TABLE(Text, Item)

public:
    Text();
    ~Text() override;

    // The process-wide lock of every Text, made on first use.
    static std::recursive_mutex& lock();
    // Holds that lock for a scope. A text that sizes itself while this thread
    // holds the lock stores its size at once but announces it (its size
    // procedure, the repaint, the parent's notice) when the thread's
    // outermost holder lets go: the procedure takes the script engine's
    // lock, and a script holding that lock may be waiting for ours.
    class LUMO2_API LockGuard
    {
    public:
        LockGuard();
        ~LockGuard();
        LockGuard(const LockGuard&) = delete;
        LockGuard& operator=(const LockGuard&) = delete;
    };
    // Resizes the text as it sizes itself (not pinning its size).
    void resizeClient(int width, int height);
    // The same for another item (the caret).
    static void resizeItemClient(Item* item, int width, int height);
    // The one item that receives typed characters.
    static Item* KEYCHARITEM;

    void getLmlstring(const char* name, qfx_singlebyte::XString& out) override;
    void OnCreat() override;
    void OnCreated() override;
    void setSrc(const char* text) override;
    const char* getSrc() override;
    bool OnSize(int& width, int& height) override;
    void getDocumentSize(int& width, int& height) override;
    void moveView(int dx, int dy) override;
    void moveViewTo(int x, int y) override;
    void getView(int& x, int& y) override;
    void paint(Graphics* g) override;
    bool isHtmlEnableChild() override { return false; }

    bool OnMouseWhell(MouseEvent* e, int x, int y) override;
    bool OnMouseDownL(MouseEvent* e, int x, int y) override;
    bool OnLBDClick(MouseEvent* e, int x, int y) override;
    bool OnDrag(int x, int y) override;
    void OnFocus() override;
    void OnLostFocus() override;

    // Operations Text adds after Item's: Enter, Ctrl+Enter and Tab as the
    // typing step hands them over (derived input boxes replace them).
    virtual bool KEY_ENTER();
    virtual bool KEY_CTRLENTER();
    virtual bool KEY_TAB();
    virtual bool IsEdit() { return false; }

    // The key entries: a virtual key (navigation and deletion, under the
    // shared lock) and a typed character (a double-byte one with its lead
    // byte in the low 8 bits).
    void KEY_INPUT(int key);
    void KEY_CHAR(int ch);
    // Home and End without Shift.
    void KEY_Home(bool wholeText);
    void KEY_End(bool wholeText);
    // An empty text, a leading "-", one "." anywhere, digits otherwise.
    static bool IsNumber(const char* text);
    // Inserts at the cursor without asking for the focus.
    void setInsertsrc(const char* text);

    // Setters other libraries call.
    void setFont(const char* face, int width, int height, bool antialias);
    void setTxtunderline(int value);
    void setItalic(int value);
    void setBold(bool on);
    void setGraytype(int value);
    void setTxtborder(const char* colour);
    void setZoom(int percent);
    void setAppsrc(const char* text);
    void setAutoenter(bool on);
    void setXcenter(bool on);
    void setXleft();
    void setXright();
    void setYcenter(bool on);
    void setYtop();
    void setYbottom();
    void setPassword(bool on);
    void setAutoheight(bool on);
    void setDrawstartx(int v);
    void setDrawstarty(int v);
    void setDrawendx(int v);
    void setDrawendy(int v);
    void setOnlynumber(bool on);
    void setMaxsize(int v);
    void setDelfirst(bool on);
    void setXspace(int v);
    void setYspace(int v);
    void setChoicebkcolor(const char* colour);
    void setChoicecolor(const char* colour);
    void setChoicetxtborder(const char* colour);
    void setLostfocuschoicebkcolor(const char* colour);
    void setCursorcolor(const char* colour);
    void setCursordelay(int ms);
    void setCanenter(bool on);
    void setCanctrlenter(bool on);
    void setCantab(bool on);
    void setSelectall(bool on);
    void setReadOnly(bool on);
    // replace: empty the excluded set first.
    void setNoAddChr(const char* chars, bool replace);
    void setSrcs(const char* text);
    void SetShowCursor(bool on);
    void chgHotCursor(bool on);
    void ResetCursorPos();

    int getFontHeight() const { return m_para ? m_para->baseHeight : 0; }
    int getTextAllWidth() const { return m_para ? m_para->allWidth : 0; }
    int getTextAllHeight() const { return m_para ? m_para->allHeight : 0; }
    int GetCursorIndex() const { return m_para ? m_para->cursor : 0; }

    // The model; null before OnCreat.
    TextPara* getPara() const { return m_para; }

private:
    // Reads a colour argument: empty gives def; numbers >= 1 pass when
    // numeric is set; else Item2D::toRgb.
    int readColour(const char* text, int def, bool numeric);

    TextPara* m_para = nullptr;
    // getSrc's answer, kept until the next call.
    std::string m_srcCopy;
};

