#pragma once
// CharClass: one character of page text as an item. Text between the tags of
// a page, and text an editing container receives, is cut into one such item
// per character (a double-byte GBK character is one item), so the flow layout
// places characters like any other inline item and editors work on them one
// by one.
//
// Codes with a meaning of their own: 0 the end-of-run item (0 x 0, draws
// only the text cursor), 9 a tab (eight cells), 13 a line break (not drawn),
// 10 drawn as a character but written back as a line break, 2 a reserved
// marker (not drawn, no text, no markup, refuses deletion).
#include <string>

#include "item.h"

class LUMO2_API CharClass : public Item
{
    LUMO_SCRIPT_CLASS(CharClass, "CharClass", Item, Item)

public:
    // Page mode: entities decoded, line breaks and tabs dropped, an end item
    // after the run. Plain-text mode: one item per character, LF kept as 13.
    static constexpr int kPageMode = 0;
    static constexpr int kPlainTextMode = 100;
    // The font marker by which the flow layout recognises a forced break.
    static constexpr int kForcedBreak = 10001;

    // Switched out of the per-frame update.
    CharClass();
    ~CharClass() override = default;

    // Cuts text into items appended to parent before insertBefore (at the
    // end when that is null or not a child). Nothing for a null text, a null
    // parent or a mode other than 0 and 100.
    static void newString(const char* text, Item* parent, int mode, Item* insertBefore);

    // Stores the first byte, and the second only when the first is not 0.
    void setSrc(const char* bytes) override;
    // The one- or two-byte text; null for codes 0 and 2.
    const char* getSrc() override;
    // Appends the markup form of the character to out (nothing for code 2).
    void getLmlstring(const char* ignored, std::string& out);
    // The same form as the item tree's markup dump asks for it.
    void getLmlstring(const char* ignored, qfx_singlebyte::XString& out) override;
    // Sizes the item with the font it inherits.
    void OnSetParent() override;
    // Draws the character at its position in the font colour.
    void paint(Graphics* g) override;
    // Refused for code 2.
    bool OnDelete() override { return m_code[0] != 2; }

    // The first byte of the character (its code for a single byte).
    unsigned char code() const { return static_cast<unsigned char>(m_code[0]); }
    bool isDoubleByte() const { return m_code[1] != 0; }

private:
    static void HTML_newString(const char* text, Item* parent, Item* insertBefore);
    static void TEXT_newString(const char* text, Item* parent, Item* insertBefore);
    // Makes one item of the bytes (one or two) and appends it.
    static void addChar(Item* parent, Item* insertBefore, unsigned char first, unsigned char second);

    // The character code, a second byte, a terminating zero.
    char m_code[3] = {0, 0, 0};
};
