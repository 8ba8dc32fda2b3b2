#pragma once
// Style and Font: an item's box style (line height for entering text,
// alignment, border) and text style (face, size, weight, colour,
// decoration). An item owns at most one Font, made on first use; a new font
// starts from the text attributes of the nearest ancestor's font and is
// independent of it from then on.
//
// Scripts set style names on an item; the item's dispatcher hands them to
// Font::script_callfunc, which acts on the item's own font and passes the box
// names on to Style::script_callfunc.
#include <cstdint>
#include <string>

#include "lumo2_api.h"
#include "scriptobject.h"

class Graphics;
class Item;

// The border of a style: four sizes (the first is the number of rings drawn)
// and four colours, -1 while unset.
struct BorderRecord
{
    int16_t size[4] = {0, 0, 0, 0};
    int32_t color[4] = {-1, -1, -1, -1}; // left, top, right, bottom
};
static_assert(sizeof(BorderRecord) == 24);

class LUMO2_API Style : public script::ScriptObject
{
public:
    // Alignment values as the alignment byte holds them.
    enum HAlign : uint8_t
    {
        H_NONE = 0,
        H_ABSBOTTOM = 1,
        H_CENTER = 2,
        H_LEFT = 3,
        H_RIGHT = 4,
    };
    enum VAlign : uint8_t
    {
        V_NONE = 0,
        V_TOP = 1,
        V_MIDDLE = 2,
        V_BASELINE = 3,
        V_BOTTOM = 4,
    };

    Style() = default;
    // A copy owns a border record of its own with the same contents.
    Style(const Style& other);
    Style& operator=(const Style& other);
    ~Style() override;

    // All four 0 drops the border; otherwise the border is made when absent
    // and gets the colour 0xcccccc when it has none yet.
    void setBorder_Size(int left, int top, int right, int bottom);
    void setBorder_Size(int size) { setBorder_Size(size, size, size, size); }
    void setBorder_Color(int left, int top, int right, int bottom);
    // One colour 0xBBGGRR: a lighter form on the left and top edges, a
    // darker one on the right and bottom, for a raised look.
    void setBorder_Color(int color);
    // Whether the style has a border. The references are left as they are.
    bool getBorder_Size(int& left, int& top, int& right, int& bottom) const;
    bool getBorder_Color(int& left, int& top, int& right, int& bottom) const;
    const BorderRecord* getBorder() const { return m_border; }

    // Draws the border's rings inside the box (x, y, width, height), the
    // outermost first; nothing without a border.
    void drawBox(Graphics* g, int x, int y, int width, int height) const;

    // Places a box of (boxWidth, boxHeight) in an area by the alignment:
    // centre and right or bottom move x or y, other values leave them.
    static void getPosByAlign(const Style* style, int& x, int& y, int boxWidth, int boxHeight, int areaWidth,
                              int areaHeight);
    // The same for an item: its font's alignment and its own size.
    static void getPosByAlign(Item* item, int& x, int& y, int areaWidth, int areaHeight);

    int getHAlign() const { return m_align & 7; }
    int getVAlign() const { return (m_align >> 3) & 7; }
    void setHAlign(int value) { m_align = static_cast<uint8_t>((m_align & ~7) | (value & 7)); }
    void setVAlign(int value) { m_align = static_cast<uint8_t>((m_align & ~(7 << 3)) | ((value & 7) << 3)); }
    int getEnterHeight() const { return m_enterHeight; }
    void setEnterHeight(int value) { m_enterHeight = static_cast<int16_t>(value); }
    bool isAdjustSizeByChild() const { return (m_flags & 1u) != 0; }
    void setAdjustSizeByChild(bool on) { m_flags = on ? (m_flags | 1u) : (m_flags & ~1u); }

    // The box names of the item's font ("align", "valign", "style", ...);
    // CFUN_NORUN for names it does not know.
    static script::CFUNRESULT script_callfunc(Item* item, int id, const script::Argument& args,
                                              script::CLALLFUNEXDATA* extra);

protected:
    int16_t m_enterHeight = -1;
    uint8_t m_reserved[4] = {0, 0, 0, 0};
    BorderRecord* m_border = nullptr;
    uint8_t m_align = V_TOP << 3;
    uint32_t m_flags = 0;
    int32_t m_value = 0;
};

class LUMO2_API Font : public Style
{
public:
    Font() = default;
    Font(const Font& other) = default;
    Font& operator=(const Font& other) = default;
    ~Font() override = default;

    // Copies the text attributes (not the box part) from one font to
    // another.
    static void copyFont(const Font* from, Font* to);
    // Keeps the face up to its first comma, unless the comma starts it.
    void setFace(const char* face);
    // A null face keeps the face; a negative size becomes 2 and a negative
    // width half the size.
    void setFont(const char* face, int width, int size);

    const char* getFace() const { return m_face.c_str(); }
    int getSize() const { return m_size; }
    int getWidth() const { return m_width; }
    int getWeight() const { return m_weight; }
    void setWeight(int value) { m_weight = static_cast<int16_t>(value); }
    int getItalic() const { return m_italic; }
    void setItalic(int value) { m_italic = static_cast<int16_t>(value); }
    int getLineHeight() const { return m_lineHeight; }
    void setLineHeight(int value) { m_lineHeight = static_cast<int16_t>(value); }
    int getLetterSpacing() const { return m_letterSpacing; }
    void setLetterSpacing(int value) { m_letterSpacing = static_cast<int16_t>(value); }
    int getUnderline() const { return m_underline; }
    void setUnderline(int value) { m_underline = static_cast<uint8_t>(value); }
    int getAnti() const { return m_anti; }
    void setAnti(int value) { m_anti = static_cast<uint8_t>(value); }
    int getColor() const { return m_color; }
    void setColor(int value) { m_color = value; }
    int getTxtBorder() const { return m_txtBorder; }
    void setTxtBorder(int value) { m_txtBorder = value; }
    int getGrayType() const { return m_grayType; }
    void setGrayType(int value) { m_grayType = value; }
    // The six values that follow the gray type in the engine's gray font
    // record.
    const int32_t* getGrayValues() const { return m_gray; }

    // The text names of the item's font; the others go to
    // Style::script_callfunc.
    static script::CFUNRESULT script_callfunc(Item* item, int id, const script::Argument& args,
                                              script::CLALLFUNEXDATA* extra);

protected:
    int16_t m_lineHeight = -1; // -1: normal
    int16_t m_letterSpacing = 0;
    int16_t m_unset = 0;
    int16_t m_italic = 0;
    int16_t m_size = 16;
    int16_t m_width = 8;
    int16_t m_weight = 0; // 700: bold
    std::string m_face = "\xcb\xce\xcc\xe5";
    uint8_t m_underline = 0;
    uint8_t m_anti = 0;
    int32_t m_color = 0;
    int16_t m_value2 = 0;
    int32_t m_txtBorder = -1;
    int32_t m_grayType = -1;
    int32_t m_gray[6] = {0, 20, 0, 0, 5, 50};
};
