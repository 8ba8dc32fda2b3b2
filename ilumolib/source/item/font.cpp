// Style and Font: the box and text style records of items, their border
// drawing and alignment, and the style names scripts and pages set on an
// item.
//
// The two dispatchers are static: they act on the font of the item they are
// given (made on first use through the item's createFont). Their names live
// in member tables keyed by name ids, so a call compares integers only.
#include "font.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "graphics.h"
#include "item.h"
#include "ixgraphics.h"
#include "lmlscript.h"
#include "scriptvalue.h"
#include "scrivomembers.h"
#include "stringmethod.h"
#include "system.h"

// The border record is cloned into a new allocation, because each destructor deletes its own. A
// null border stays null, which is how a style without a border is marked.
Style::Style(const Style& other)
    : script::ScriptObject(other), m_enterHeight(other.m_enterHeight),
      m_border(other.m_border ? new BorderRecord(*other.m_border) : nullptr), m_align(other.m_align),
      m_flags(other.m_flags), m_value(other.m_value)
{
    std::memcpy(m_reserved, other.m_reserved, sizeof m_reserved);
}

Style& Style::operator=(const Style& other)
{
    if (this == &other)
        return *this;
    script::ScriptObject::operator=(other);
    m_enterHeight = other.m_enterHeight;
    std::memcpy(m_reserved, other.m_reserved, sizeof m_reserved);
    // Each style owns its record: copy the contents, never the pointer.
    BorderRecord* border = other.m_border ? new BorderRecord(*other.m_border) : nullptr;
    // The copy above is made before the old record goes, so if its allocation throws, m_border
    // still points at a live record.
    delete m_border;
    m_border = border;
    m_align = other.m_align;
    m_flags = other.m_flags;
    m_value = other.m_value;
    return *this;
}

Style::~Style()
{
    delete m_border;
}

// Four zero widths remove the border altogether: the record is deleted, colours included, and a
// later non-zero size starts from a fresh one. Any other combination keeps or creates the record,
// so a single side may be zero.
void Style::setBorder_Size(int left, int top, int right, int bottom)
{
    if (left == 0 && top == 0 && right == 0 && bottom == 0)
    {
        delete m_border;
        m_border = nullptr;
        return;
    }
    if (!m_border)
        m_border = new BorderRecord();
    m_border->size[0] = static_cast<int16_t>(left);
    m_border->size[1] = static_cast<int16_t>(top);
    m_border->size[2] = static_cast<int16_t>(right);
    m_border->size[3] = static_cast<int16_t>(bottom);
    // A negative first colour counts as not yet set, so a border given a size alone still gets a
    // grey bevel. Colours chosen earlier through setBorder_Color are kept as long as the first is
    // not negative.
    if (m_border->color[0] < 0)
        setBorder_Color(0xcccccc);
}

// Creates the record when there is none, so setting a colour first is allowed, and setBorder_Size
// will then find and keep it. From then on the style counts as having a border, whatever its
// widths.
void Style::setBorder_Color(int left, int top, int right, int bottom)
{
    if (!m_border)
        m_border = new BorderRecord();
    m_border->color[0] = left;
    m_border->color[1] = top;
    m_border->color[2] = right;
    m_border->color[3] = bottom;
}

// Derives a raised bevel from one colour: left and top get a lighter shade, right and bottom a
// darker one. For 0xcccccc each channel is 204, so light is 204 * 8 / 7 = 233 and dark is 204 * 7
// / 8 = 178, giving 0xe9e9e9 and 0xb2b2b2.
void Style::setBorder_Color(int color)
{
    int light = 0, dark = 0;
    for (int shift = 0; shift < 24; shift += 8)
    {
        // Channels are handled one byte at a time. The cap at 254 stops a bright channel from
        // carrying into the next one: 255 * 8 / 7 is 291, which no longer fits in eight bits.
        const int c = (color >> shift) & 0xff;
        light |= std::min(c * 8 / 7, 254) << shift;
        dark |= (c * 7 / 8) << shift;
    }
    setBorder_Color(light, light, dark, dark);
}

bool Style::getBorder_Size(int& left, int& top, int& right, int& bottom) const
{
    (void)left, (void)top, (void)right, (void)bottom;
    return m_border != nullptr;
}

bool Style::getBorder_Color(int& left, int& top, int& right, int& bottom) const
{
    (void)left, (void)top, (void)right, (void)bottom;
    return m_border != nullptr;
}

// Draws nested frames, as many as the first border width says, each one pixel further in than the
// last. With x and y 0, a 100 by 20 box and a width of 2, the first frame spans (0,0) to (99,19)
// and the second (1,1) to (98,18). A width of zero or less draws nothing.
void Style::drawBox(Graphics* g, int x, int y, int width, int height) const
{
    if (!m_border || !g || !g->getEng())
        return;
    ixgraphics* eng = g->getEng();
    const auto colour = [this](int edge) { return static_cast<uint32_t>(m_border->color[edge]); };
    // The right and bottom edges are the last pixels inside the box, hence the minus one: x = 10
    // with width 100 ends at 109.
    int right = x + width - 1;
    int bottom = y + height - 1;
    for (int ring = 0; ring < m_border->size[0]; ++ring)
    {
        eng->drawLine(x, y, right - 1, y, colour(1));
        eng->drawLine(x, y, x, bottom, colour(0));
        eng->drawLine(right, y, right, bottom, colour(2));
        eng->drawLine(right - 1, bottom, x, bottom, colour(3));
        ++x;
        ++y;
        --right;
        --bottom;
    }
}

// Writes a coordinate just for centre, right, middle and bottom; for other alignments, or a null
// style, the caller's x or y stays as it was. Callers must therefore fill in both beforehand.
void Style::getPosByAlign(const Style* style, int& x, int& y, int boxWidth, int boxHeight, int areaWidth,
                          int areaHeight)
{
    if (!style)
        return;
    switch (style->getHAlign())
    {
    case H_CENTER:
        // Both halves are rounded separately: an area of 200 and a box of 50 give 100 - 25 = 75. A
        // box wider than the area gets a negative x, so it overhangs on both sides: 50 and 200
        // give 25 - 100 = -75.
        x = areaWidth / 2 - boxWidth / 2;
        break;
    case H_RIGHT:
        x = areaWidth - boxWidth;
        break;
    default:
        break;
    }
    switch (style->getVAlign())
    {
    case V_MIDDLE:
        y = areaHeight / 2 - boxHeight / 2;
        break;
    case V_BOTTOM:
        y = areaHeight - boxHeight;
        break;
    default:
        break;
    }
}

// Places an item by the alignment held in its own font, using its current width and height as the
// box. If getFont gives null, the overload above leaves x and y alone.
void Style::getPosByAlign(Item* item, int& x, int& y, int areaWidth, int areaHeight)
{
    if (item)
        getPosByAlign(item->getFont(), x, y, item->getWidth(), item->getHeight(), areaWidth, areaHeight);
}

// Copies text attributes alone. Border and alignment belong to the Style part and keep the
// target's values, so this is not a substitute for assignment.
void Font::copyFont(const Font* from, Font* to)
{
    if (!from || !to)
        return;
    if (from == to)
    {
        System::Alert("copy font same\n");
        return;
    }
    to->m_lineHeight = from->m_lineHeight;
    to->m_letterSpacing = from->m_letterSpacing;
    to->m_weight = from->m_weight;
    to->m_width = from->m_width;
    to->m_size = from->m_size;
    to->m_face = from->m_face;
    to->m_color = from->m_color;
    to->m_txtBorder = from->m_txtBorder;
    to->m_underline = from->m_underline;
}

// Keeps the first family of a comma-separated list: "Arial, sans-serif" becomes "Arial". A comma
// in first place does not cut, since that would leave an empty name. Null clears the face, unlike
// in setFont, where null keeps it.
void Font::setFace(const char* face)
{
    m_face = face ? face : "";
    const size_t comma = m_face.find(',');
    if (comma != std::string::npos && comma != 0)
        m_face.resize(comma);
}

void Font::setFont(const char* face, int width, int size)
{
    if (face)
        m_face = face;
    // The size is corrected before the width is derived from it. With width -1, a size of 16 gives
    // width 8, while a size of -5 becomes 2 and gives width 1.
    if (size < 0)
        size = 2;
    m_width = static_cast<int16_t>(width);
    m_size = static_cast<int16_t>(size);
    if (width < 0)
        m_width = static_cast<int16_t>(size / 2);
}

namespace
{
using script::MemberArgs;
using script::Ret;
using M = script::Members<Item>;

// Relies on createFont returning a font, made on the spot if the item has none; the result is
// dereferenced without a test.
Font& fontOf(Item& item)
{
    return *item.createFont();
}

// Exactly one argument, read as text.
bool oneText(MemberArgs& a, std::string& out)
{
    // On a wrong count the output string is left untouched. Callers pass a fresh empty string, and
    // several go on to compare it with a word after a failure, which then matches nothing.
    if (a.count() != 1)
        return false;
    out.assign(a.text(0));
    return true;
}

Ret fillImage(Item& item, MemberArgs& a)
{
    std::string text;
    if (oneText(a, text))
        item.setFillImg(text.c_str());
    return Ret::ok();
}

bool same(const std::string& text, const char* word)
{
    return strcasecmp(text.c_str(), word) == 0;
}

// Up to three comma-separated parts, split as page argument lists are.
int splitThree(const std::string& text, std::string parts[3])
{
    // Parts that are not present stay empty in the caller's array. The copy stops at three
    // whatever count comes back, and a negative count is turned into 0 so that callers can test n
    // alone.
    script::VARDATA values[3];
    const int n = LmlScript::getParamByStr("sss", text.c_str(), values, static_cast<int>(text.size()));
    for (int k = 0; k < n && k < 3; ++k)
        parts[k].assign(values[k].getBytes(), static_cast<size_t>(values[k].getBytes().GetLength()));
    return n < 0 ? 0 : n;
}

// Sizes may be written three ways: "12pt" gives 12 * 4 / 3 = 16, "14px" gives 14, and a bare "3"
// gives 3 * 6 = 18. A wrong argument count or a comma in the text answers norun, where most
// handlers here answer ok.
Ret fontSize(Item& item, MemberArgs& a)
{
    std::string text;
    if (!oneText(a, text) || text.find(',') != std::string::npos)
        return Ret::norun();
    // Relative sizes such as "+1" are accepted but change nothing. Reading the first character is
    // valid even for an empty text, where it yields the terminator.
    if (text[0] == '+' || text[0] == '-')
        return Ret::ok();
    // Worked out wide: a page may write any number of digits.
    const long long value = std::atoi(text.c_str());
    long long size;
    if (text.find("pt") != std::string::npos)
        size = value * 4 / 3;
    else if (text.find("px") != std::string::npos)
        size = value;
    else
        size = value * 6;
    // Brings the wide result back into int range before the cast: a bare 1000000000 works out to
    // 6000000000, which an int cannot hold.
    size = std::clamp<long long>(size, INT32_MIN, INT32_MAX);
    // The null face keeps the current one, and width -1 makes setFont take half the new size, so
    // "12pt" sets size 16 and width 8.
    fontOf(item).setFont(nullptr, -1, static_cast<int>(size));
    return Ret::ok();
}

Ret fontAnti(Item& item, MemberArgs& a)
{
    std::string text;
    if (!oneText(a, text))
        return Ret(script::CFUNRESULT(0));
    fontOf(item).setAnti(StringMethod::toBoolean(text.c_str()) ? 1 : 0);
    return Ret::ok();
}

// Takes two forms, told apart by a space. "Arial,8,16" is face, width and size, with size 0 when
// the third part is absent. "12px/14px Arial" has its first space turned into a comma, so the same
// splitter yields "12px/14px" and "Arial". Fewer than two parts is an error.
Ret fontShort(Item& item, MemberArgs& a)
{
    if (a.count() < 1)
        return Ret::err();
    std::string text(a.text(0));
    const size_t space = text.find(' ');
    if (space != std::string::npos)
        text[space] = ',';
    std::string parts[3];
    const int n = splitThree(text, parts);
    if (n < 2)
        return Ret::err();
    if (space == std::string::npos)
    {
        fontOf(item).setFont(parts[0].c_str(), std::atoi(parts[1].c_str()),
                             n > 2 ? std::atoi(parts[2].c_str()) : 0);
        return Ret::ok();
    }
    // "12px/14px face": the size is the line's second figure.
    const size_t slash = parts[0].find('/');
    // Without a slash, as in "12px Arial", the call is accepted but neither face nor size changes.
    if (slash == std::string::npos)
        return Ret::ok();
    // The number is read from just after the slash and stops at the unit, so "12px/14px Arial"
    // gives size 14 and, through width -1, width 7.
    fontOf(item).setFont(parts[1].c_str(), -1, std::atoi(parts[0].c_str() + slash + 1));
    return Ret::ok();
}

// Built on the first call and then kept. The handlers take an Item, not a Font, because a page
// sets these names on the item; each reaches the font through fontOf. The two lambdas at the end
// are the fallbacks the table needs and return an empty result.
const script::MemberTable& fontTable()
{
    static const script::MemberTable t(
        {
            M::method("face",
                      [](Item& item, MemberArgs& a)
                      {
                          // Current width and size are passed back in so that just the face
                          // changes. The text is stored whole here, while "font-family" goes
                          // through setFace and is cut at the first comma.
                          std::string text;
                          if (oneText(a, text))
                              fontOf(item).setFont(text.c_str(), fontOf(item).getWidth(),
                                                   fontOf(item).getSize());
                          return Ret::ok();
                      }),
            M::method("font-style",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          if (oneText(a, text) && same(text, "italic"))
                              fontOf(item).setItalic(1);
                          return Ret::ok();
                      }),
            M::method("font-size", fontSize),
            M::method("size", fontSize),
            M::method("font-weight",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          // The else branch also runs when the argument count was wrong, but text
                          // is then empty and cannot equal "normal". Words other than these two
                          // leave the weight alone.
                          if (oneText(a, text) && same(text, "bold"))
                              fontOf(item).setWeight(700);
                          else if (same(text, "normal"))
                              fontOf(item).setWeight(0);
                          return Ret::ok();
                      }),
            M::method("text-anti", fontAnti),
            M::method("anti", fontAnti),
            M::method("font-family",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          if (oneText(a, text))
                              fontOf(item).setFace(text.c_str());
                          return Ret::ok();
                      }),
            M::method("text-decoration",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          if (oneText(a, text) && same(text, "underline"))
                              fontOf(item).setUnderline(1);
                          else if (same(text, "none"))
                              fontOf(item).setUnderline(0);
                          return Ret::ok();
                      }),
            M::method("font", fontShort),
            M::method("text",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          if (oneText(a, text))
                              fontOf(item).setColor(item.toRgb(text.c_str()));
                          return Ret::ok();
                      }),
            M::method("color",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          if (oneText(a, text))
                              fontOf(item).setColor(item.toRgb(text.c_str()));
                          return Ret::ok();
                      }),
            M::method("line-height",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          // The word "normal" is stored as -1; otherwise the leading digits count,
                          // so "20px" gives 20. The "line_height" entry below behaves the same and
                          // must be kept in step.
                          if (oneText(a, text))
                              fontOf(item).setLineHeight(same(text, "normal") ? -1 : std::atoi(text.c_str()));
                          return Ret::ok();
                      }),
            M::method("line_height",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          if (oneText(a, text))
                              fontOf(item).setLineHeight(same(text, "normal") ? -1 : std::atoi(text.c_str()));
                          return Ret::ok();
                      }),
            M::method("letter-spacing",
                      [](Item& item, MemberArgs& a)
                      {
                          if (a.count() == 1)
                              fontOf(item).setLetterSpacing(static_cast<int>(a.toLong(0)));
                          return Ret::ok();
                      }),
            // Background images are the item's fill image child.
            M::method("background-image", fillImage),
            M::method("background", fillImage),
            M::method("position",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          // Called for its effect of creating the font; the result is dropped,
                          // since the position type is set on the item itself.
                          fontOf(item);
                          if (oneText(a, text) && same(text, "absolute"))
                              item.setPossitionType(2);
                          else if (same(text, "relative"))
                              item.setPossitionType(1);
                          return Ret::ok();
                      }),
            M::method("graytype",
                      [](Item& item, MemberArgs& a)
                      {
                          if (a.count() == 1)
                              fontOf(item).setGrayType(static_cast<int>(a.toLong(0)));
                          return Ret::ok();
                      }),
            M::method("txtborder",
                      [](Item& item, MemberArgs& a)
                      {
                          if (a.count() == 1)
                          {
                              // The argument is read both as a number and as text. A number of 1
                              // or more is used directly as the colour value; anything that reads
                              // below 1 goes to toRgb as text instead.
                              const long n = a.toLong(0);
                              const std::string text(a.text(0));
                              fontOf(item).setTxtBorder(n < 1 ? item.toRgb(text.c_str())
                                                              : static_cast<int>(n));
                          }
                          return Ret::ok();
                      }),
        },
        typeid(Font), nullptr,
        [](script::ScrivoObject&, int, const script::Argument&, script::CLALLFUNEXDATA*)
        { return script::CFUNRESULT(); },
        [](script::ScrivoObject&, int) { return script::CFUNRESULT(); });
    return t;
}

// The CSS-like list "name:value;name:value": each name (lower case) runs as
// a member or procedure of the item with its value as one text argument.
Ret styleList(Item& item, MemberArgs& a)
{
    std::string text;
    if (!oneText(a, text))
        return Ret::ok();
    // Turning both separators into zero bytes makes every piece a C string in place, so a token
    // can be read from its start without searching for its end.
    std::replace(text.begin(), text.end(), ':', '\0');
    std::replace(text.begin(), text.end(), ';', '\0');
    std::string name;
    size_t i = 0;
    // An empty name means a name is expected next, a filled one that its value is. For
    // "color:red;size:12pt" the tokens are color, red, size and 12pt, giving two calls. A last
    // name with no value after it is never run.
    while (i < text.size())
    {
        // Blanks are skipped just in front of a token, so those inside one survive:
        // "font:12px/14px Arial" passes its value with the space that fontShort looks for. Line
        // breaks are skipped before names but kept at the start of a value.
        const char c = text[i];
        if (c == '\0' || (name.empty() && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) ||
            (!name.empty() && (c == ' ' || c == '\t')))
        {
            ++i;
            continue;
        }
        const std::string token(text.c_str() + i);
        // Leaves i on the zero byte that ended the token, or at the end of the text. The token
        // cannot be empty, because zero bytes were skipped above, so each pass moves forward.
        i += token.size();
        if (name.empty())
        {
            name = token;
            std::transform(name.begin(), name.end(), name.begin(),
                           [](char ch)
                           { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; });
            continue;
        }
        script::ARGS args;
        args.add(script::VREF(new script::StringObject(token.c_str())).get());
        // Running by name through the item reaches its other members too, not just the names in
        // these two tables. The result is ignored, so a name that fails does not stop the rest of
        // the list.
        item.fun(name.c_str(), args);
        name.clear();
    }
    return Ret::ok();
}

// Holds the names that act on the Style part of the font, plus "style" itself. The entries
// "vspace" and "hspace" do nothing, but being listed they are answered with ok.
const script::MemberTable& styleTable()
{
    static const script::MemberTable t(
        {
            M::method("enterheight",
                      [](Item& item, MemberArgs& a)
                      {
                          if (a.count() == 1)
                              fontOf(item).setEnterHeight(static_cast<int>(a.toLong(0)));
                          return Ret::ok();
                      }),
            M::method("adjustsizebychild",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          if (oneText(a, text))
                              fontOf(item).setAdjustSizeByChild(StringMethod::toBoolean(text.c_str()));
                          return Ret::ok();
                      }),
            M::method("align",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          // Unknown words also end in ok and leave the alignment as it was. In
                          // "valign" below, a wrong argument count answers with a result of 0
                          // instead.
                          if (!oneText(a, text))
                              return Ret::ok();
                          // "middle" counts only as written; the other words
                          // in any case.
                          if (same(text, "center") || text == "middle")
                              fontOf(item).setHAlign(Style::H_CENTER);
                          else if (same(text, "right"))
                              fontOf(item).setHAlign(Style::H_RIGHT);
                          else if (same(text, "left"))
                              fontOf(item).setHAlign(Style::H_LEFT);
                          else if (same(text, "absbottom"))
                              fontOf(item).setHAlign(Style::H_ABSBOTTOM);
                          return Ret::ok();
                      }),
            M::method("valign",
                      [](Item& item, MemberArgs& a)
                      {
                          std::string text;
                          if (!oneText(a, text))
                              return Ret(script::CFUNRESULT(0));
                          if (same(text, "middle"))
                              fontOf(item).setVAlign(Style::V_MIDDLE);
                          else if (same(text, "bottom"))
                              fontOf(item).setVAlign(Style::V_BOTTOM);
                          else if (same(text, "top"))
                              fontOf(item).setVAlign(Style::V_TOP);
                          else if (same(text, "baseline"))
                              fontOf(item).setVAlign(Style::V_BASELINE);
                          return Ret::ok();
                      }),
            M::method("vspace", [](Item&, MemberArgs&) { return Ret::ok(); }),
            M::method("hspace", [](Item&, MemberArgs&) { return Ret::ok(); }),
            M::method("style", styleList),
        },
        typeid(Style), nullptr,
        [](script::ScrivoObject&, int, const script::Argument&, script::CLALLFUNEXDATA*)
        { return script::CFUNRESULT(); },
        [](script::ScrivoObject&, int) { return script::CFUNRESULT(); });
    return t;
}
} // namespace

// A null item or a name the table does not take gives CFUN_NORUN, which tells the caller that
// nothing ran here.
script::CFUNRESULT Style::script_callfunc(Item* item, int id, const script::Argument& args,
                                          script::CLALLFUNEXDATA* extra)
{
    script::CFUNRESULT r;
    if (item && styleTable().call(*item, id, args, extra, r))
        return r;
    return script::CFUN_NORUN;
}

script::CFUNRESULT Font::script_callfunc(Item* item, int id, const script::Argument& args,
                                         script::CLALLFUNEXDATA* extra)
{
    if (!item)
        return script::CFUN_NORUN;
    // Every name acts on the item's own font, so a known name makes it.
    if (fontTable().find(id, script::MemberKind::Method) || styleTable().find(id, script::MemberKind::Method))
        item->createFont();
    script::CFUNRESULT r;
    // The font names are tried first and the style names second, so a name present in both tables
    // would be answered by the font's. The item was checked above, so CFUN_NORUN from the last
    // step means that neither table took the call.
    if (fontTable().call(*item, id, args, extra, r))
        return r;
    return Style::script_callfunc(item, id, args, extra);
}
