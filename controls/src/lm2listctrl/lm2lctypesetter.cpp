// The list typesetter: running layout position of the list controls.
#include "lm2lctypesetter.h"

#include "lmlscript.h"
#include "scrivomembers.h"

// Hands out cell positions one after another and keeps the running state between the calls.
// GetNextPos places one cell and stretches the current line, OnChangeRow ends a data row and
// decides whether the next one stays on that line, and SetStartPos moves the running position. The
// script member autochgrow goes through SetAutoChangeWidth, whose width governs the choice in
// OnChangeRow.
LM2LCTypesetter::LM2LCTypesetter(const LM2LCTypesetter& other)
    : Item(), m_nextX(other.m_nextX), m_rowY(other.m_rowY), m_rowHeight(other.m_rowHeight),
      m_wrapWidth(other.m_wrapWidth), m_rowX(other.m_rowX)
{
}

LM2LCTypesetter& LM2LCTypesetter::operator=(const LM2LCTypesetter& other)
{
    m_nextX = other.m_nextX;
    m_rowY = other.m_rowY;
    m_rowHeight = other.m_rowHeight;
    m_wrapWidth = other.m_wrapWidth;
    m_rowX = other.m_rowX;
    return *this;
}

void LM2LCTypesetter::GetNextPos(int& x, int& y, int width, int height)
{
    int posX, posY, bottom;
    if (x == 0 && y == 0)
    {
        // A column without an offset flows after the previous cell.
        posX = m_nextX;
        posY = m_rowY;
        m_nextX += width;
        bottom = height;
    }
    else
    {
        if (x + width > m_nextX)
            m_nextX = x + width;
        // Measured from the row's top: offset 10 and height 20 need a row 30 high.
        bottom = y + height;
        posX = m_rowX + x;
        posY = m_rowY + y;
    }
    if (bottom > m_rowHeight)
        m_rowHeight = bottom;
    x = posX;
    y = posY;
}

void LM2LCTypesetter::OnChangeRow()
{
    // With a wrap width of 300 and rows 100 wide, m_nextX goes 100, 200, 300, so three rows share
    // a line. m_rowHeight is kept meanwhile, so the line ends as high as its tallest row.
    if (m_wrapWidth > 0 && m_nextX < m_wrapWidth)
    {
        m_rowX = m_nextX;
        return;
    }
    m_nextX = 0;
    // The height must be added before it is cleared, or the new line would lie on the old one.
    m_rowY += m_rowHeight;
    m_rowHeight = 0;
    m_rowX = 0;
}

void LM2LCTypesetter::SetStartPos(int x, int y)
{
    m_nextX = x;
    m_rowY = y;
    m_rowX = x;
}

void LM2LCTypesetter::SetAutoChangeWidth(int width)
{
    m_wrapWidth = width;
}

namespace
{
script::Ret autochgrow(LM2LCTypesetter& t, script::MemberArgs& a)
{
    if (a.count() < 1)
        return script::Ret::err();
    t.SetAutoChangeWidth(int(a.toLong(0)));
    return script::Ret::ok();
}

const int g_interned = script::ScrivoObject::hascord("autochgrow", -1);
} // namespace

const script::MemberTable& LM2LCTypesetter::scriptMemberTable()
{
    (void)g_interned;
    using M = script::Members<LM2LCTypesetter>;
    static const script::MemberTable t = script::MemberTable::make<LM2LCTypesetter, Item>({
        M::method("autochgrow", &autochgrow)
            .doc("(width) data rows stand side by side until this width is reached, then a new line starts "
                 "(0: one data row per line)"),
        M::setter("autochgrow",
                  [](LM2LCTypesetter& s, script::MemberArgs& a)
                  {
                      // The text is parsed into an argument list so that one function serves both
                      // the method and the property.
                      script::ARGS* args = LmlScript::GetArgument("i", a.value(0).get());
                      const script::Argument list = args ? script::Argument(*args) : script::Argument();
                      script::MemberArgs call(list, nullptr);
                      autochgrow(s, call);
                      LmlScript::DelArgs(args);
                      return true;
                  })
            .doc("as autochgrow(width)"),
    });
    return t;
}
