// Text written back as markup: its element's opening with the attributes
// that differ from a fresh text, under the names its property setters read,
// so the markup can be read again. The text itself is written as stored.
#include <string>

#include "system.h"
#include "text.h"

namespace
{
// Appends one attribute in the form maxsize=20; where the semicolon also separates it from the
// next.
void number(std::string& out, const char* name, int value)
{
    out += name;
    out += '=';
    out += System::myitoa(value);
    out += ';';
}

void boolean(std::string& out, const char* name, bool value)
{
    out += name;
    out += value ? "=true;" : "=false;";
}

void numberIf(std::string& out, const char* name, int value, int def)
{
    if (value != def)
        number(out, name, value);
}

void booleanIf(std::string& out, const char* name, bool value, bool def)
{
    if (value != def)
        boolean(out, name, value);
}
} // namespace

// Appends what differs between own and def and tells by the string's length whether anything was
// added. A different width alone also writes the font attribute, although the width itself is not
// part of it.
bool TextFont::toLml(const TextFont& def, const TextFont& own, std::string& out)
{
    const size_t before = out.size();
    if (own.face != def.face || own.width != def.width || own.height != def.height)
    {
        // Always -1: read back, the cells are half the height.
        out += "font=\"";
        out += own.face;
        out += ",-1,";
        out += System::myitoa(own.height);
        out += "\";";
    }
    numberIf(out, "txtunderline", own.underline, def.underline);
    numberIf(out, "italic", own.italic, def.italic);
    // Only the first graytype value is compared and written.
    numberIf(out, "graytype", own.graytype[0], def.graytype[0]);
    numberIf(out, "txtborder", own.borderColor, def.borderColor);
    return out.size() != before;
}

void TextPara::getLmlTextPara(std::string& out, bool editable) const
{
    const TextFont defFont;
    // The reference is a newly constructed paragraph, so the constructor's defaults decide what is
    // left out. Changing one of them also changes what its absence means in markup already
    // written.
    const TextPara def(nullptr);
    TextFont::toLml(defFont, font, out);
    // The colour is read from the owner and not from the font, so a paragraph without an owner
    // writes none.
    if (owner && owner->getColor() != defFont.color)
        number(out, "color", owner->getColor());
    booleanIf(out, "password", password, def.password);
    booleanIf(out, "autoenter", autoenter, def.autoenter);
    booleanIf(out, "autoheight", autoheight, def.autoheight);
    if (editable)
    {
        booleanIf(out, "onlynumber", onlynumber, def.onlynumber);
        // Taken from the caret item itself; without a caret, or with colour 0, it is left out.
        if (caret && caret->getBgColor() != 0)
            number(out, "cursorcolor", caret->getBgColor());
    }
    // A limit of 0 or more is written without comparing it to the default. delfirst selects which
    // end is cut when text exceeds the limit, so it is written only along with one.
    if (maxsize >= 0)
    {
        number(out, "maxsize", maxsize);
        booleanIf(out, "delfirst", delfirst, def.delfirst);
    }
    // Each alignment value has an attribute of its own name, so the number is turned into one of
    // three flags.
    if (halign != def.halign)
        out += halign == 1 ? "xcenter=true;" : halign == 2 ? "xright=true;" : "xleft=true;";
    if (valign != def.valign)
        out += valign == 1 ? "ycenter=true;" : valign == 2 ? "ybottom=true;" : "ytop=true;";
    numberIf(out, "drawstartx", drawstartx, def.drawstartx);
    numberIf(out, "drawendx", drawendx, def.drawendx);
    numberIf(out, "drawstarty", drawstarty, def.drawstarty);
    numberIf(out, "drawendy", drawendy, def.drawendy);
    numberIf(out, "xspace", xspace, def.xspace);
    numberIf(out, "yspace", yspace, def.yspace);
    numberIf(out, "choicebkcolor", choicebkcolor, def.choicebkcolor);
    numberIf(out, "choicecolor", choicecolor, def.choicecolor);
    numberIf(out, "choicetxtborder", choicetxtborder, def.choicetxtborder);
    numberIf(out, "lostfocuschoicebkcolor", lostfocuschoicebkcolor, def.lostfocuschoicebkcolor);
    booleanIf(out, "canenter", canenter, def.canenter);
    booleanIf(out, "canctrlenter", canctrlenter, def.canctrlenter);
    booleanIf(out, "cantab", cantab, def.cantab);
    if (selectall)
        out += "selectall=true;";
    booleanIf(out, "tabselectall", tabselectall, def.tabselectall);
    booleanIf(out, "saveselected", saveselected, def.saveselected);
    booleanIf(out, "noalpha", noalpha, def.noalpha);
    booleanIf(out, "wheel", wheel, def.wheel);
}

void Text::getLmlstring(const char* name, qfx_singlebyte::XString& out)
{
    (void)name;
    // The markup class name is preferred; a null or empty one falls back to getClassName.
    const char* cls = getLmlClassName();
    // The result holds the element's opening and its attributes only, with neither a closing
    // bracket nor the text. Position is written unconditionally, the rest only when set.
    std::string s = "<";
    s += cls && *cls ? cls : getClassName();
    s += " pos=\"";
    s += System::myitoa(getX());
    s += ',';
    s += System::myitoa(getY());
    s += "\";";
    // A negative background colour is left out, while 0 is a colour and is written.
    if (getBgColor() >= 0)
        number(s, "bgcolor", getBgColor());
    if (getAlpha() != 0)
        number(s, "alpha", getAlpha());
    if (const char* src = getSrc(); src && *src)
    {
        s += "src=\"";
        s += src;
        s += "\";";
    }
    // Without a paragraph only the item's own attributes remain. The edit flag adds the attributes
    // that apply to editable text.
    if (m_para)
        m_para->getLmlTextPara(s, IsEdit());
    // Replaces whatever out held before.
    out = qfx_singlebyte::XString(s.c_str(), static_cast<int>(s.size()));
}
