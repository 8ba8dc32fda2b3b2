// Fonts and text: the process-wide font table, the current font and the
// character queueing.
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "codepage.h"
#include "engine_source.h"
#include "flatrender_ok.h"
#include "fontbuffer2d.h"
#include "wingdi.h"
#include "xassert.h"
#include "xtraceprint.h"

namespace
{
// Entries are never removed or changed: an index names one font for the life
// of the process.
std::vector<FontDesc>& fontTable()
{
    static std::vector<FontDesc> table;
    return table;
}

// The fonts text is measured in, with the advances asked so far. Layouts
// may measure on item threads, so the table has a lock of its own.
struct MeasuredFont
{
    LOGFONTA font{};
    HDC dc = nullptr;
    HFONT handle = nullptr;
    std::unordered_map<uint32_t, int> advances;

    ~MeasuredFont()
    {
        if (dc)
            DeleteDC(dc);
        if (handle)
            DeleteObject(handle);
    }
};

struct MeasureTable
{
    std::mutex lock;
    std::vector<std::unique_ptr<MeasuredFont>> fonts;
};

MeasureTable& measureTable()
{
    // Never destroyed: layouts may measure while other statics go.
    static MeasureTable* table = new MeasureTable;
    return *table;
}
} // namespace

int flatrender_ok::measureChar(const char* face, int width, int height, int weight, unsigned char italic,
                               const char* text)
{
    if (!text || !text[0] || height < 4)
        return -1;
    // The font setFont makes of the same values, without the scale: the
    // glyph cache draws it from the same description, so the advances agree.
    LOGFONTA lf;
    std::memset(&lf, 0, sizeof lf);
    lf.lfHeight = height;
    lf.lfWidth = FontBufferMgr::GlyphWidth(width < 0 ? height / 2 : width, height);
    lf.lfWeight = weight;
    lf.lfItalic = italic;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = PROOF_QUALITY;
    lf.lfPitchAndFamily = FIXED_PITCH;
    if (face)
        std::memcpy(lf.lfFaceName, face, strnlen(face, sizeof lf.lfFaceName - 1));
    const bool lead = codepage::IsDBCSLeadByte(static_cast<unsigned char>(text[0]));
    const int n = lead && text[1] ? 2 : 1;
    const uint32_t code = static_cast<unsigned char>(text[0]) |
                          (n == 2 ? uint32_t(static_cast<unsigned char>(text[1])) << 8 : 0u);

    MeasureTable& table = measureTable();
    std::lock_guard<std::mutex> hold(table.lock);
    MeasuredFont* font = nullptr;
    for (const auto& f : table.fonts)
        if (std::memcmp(&f->font, &lf, sizeof lf) == 0)
        {
            font = f.get();
            break;
        }
    if (!font)
    {
        auto made = std::make_unique<MeasuredFont>();
        made->font = lf;
        made->dc = CreateCompatibleDC(nullptr);
        made->handle = made->dc ? CreateFontIndirectA(&lf) : nullptr;
        if (made->handle)
            SelectObject(made->dc, made->handle);
        table.fonts.push_back(std::move(made));
        font = table.fonts.back().get();
    }
    if (!font->handle)
        return -1; // kept, so a font that cannot be made is not tried again
    auto found = font->advances.find(code);
    if (found != font->advances.end())
        return found->second;
    SIZE size{};
    const int advance = GetTextExtentPoint32A(font->dc, text, n, &size) ? int(size.cx) : -1;
    font->advances.emplace(code, advance);
    return advance;
}

const std::vector<FontDesc>& flatrender_ok::Fonts()
{
    return fontTable();
}

void flatrender_ok::setFont(const char* face, int width, int height, int weight, unsigned char italic,
                            unsigned char underline, uint32_t border, int antialias)
{
    if (height < 4)
        return;
    int w = width;
    if (width > 0)
        w = engine::truncate(width * m_scaleX);
    const int h = engine::truncate(height * m_scaleX);
    if (w < 0)
        w = h / 2;
    xassert(h >= 1, "height>0", engine::kSource, engine::kFontAssertLine);

    std::memset(&m_font, 0, sizeof m_font);
    m_font.font.lfHeight = h;
    m_font.font.lfWidth = w;
    m_font.font.lfWeight = weight;
    m_font.font.lfItalic = italic;
    m_font.font.lfUnderline = underline;
    if (face)
        std::memcpy(m_font.font.lfFaceName, face, strnlen(face, sizeof m_font.font.lfFaceName - 1));
    m_font.border = int32_t(border);
    m_font.antialias = antialias;

    std::vector<FontDesc>& table = fontTable();
    for (size_t i = 0; i < table.size(); ++i)
    {
        if (std::memcmp(&table[i], &m_font, sizeof m_font) == 0)
        {
            m_fontIndex = int32_t(i);
            return;
        }
    }
    m_fontIndex = int32_t(table.size());
    table.push_back(m_font);
    xtraceprint("new font i=%d \r\n", m_fontIndex);
}

int flatrender_ok::drawChar(const char* text, int x, int y, uint32_t colour)
{
    const int px = x + m_originX, py = y + m_originY;
    const int fw = m_font.font.lfWidth, fh = m_font.font.lfHeight;
    if (px > m_clip.right || py > m_clip.bottom || px + 2 * fw < m_clip.left || py + fh < m_clip.top)
        return 0;
    if (!text)
        return 0;
    const unsigned char c = static_cast<unsigned char>(text[0]);
    if (c == 0 || c == ' ' || c == '\n' || c == '\t' || c == '\r')
        return 0;

    DrawCommand cmd = command(2);
    cmd.character[0] = char(c);
    // The glyph cache reads the four bytes as one number.
    cmd.character[1] = codepage::IsDBCSLeadByte(c) ? text[1] : 0;
    cmd.character[2] = cmd.character[3] = 0;
    cmd.srcX = cmd.srcY = 0;
    cmd.srcWidth = fw;
    cmd.srcHeight = fh;
    // The font was sized by the scale already; the position follows it.
    cmd.x = float(px * m_scaleX);
    cmd.y = float(py * m_scaleX);
    m_render.AddWord(cmd, m_fontIndex, &m_font.font, cmd.character, m_font.border, colour, 1.0f);
    ++m_counters.chars;
    return 1;
}

int flatrender_ok::drawString(const char* text, int x, int y, int letterSpacing, int lineSpacing,
                              uint32_t colour)
{
    if (!text || !*text)
        return 0;
    int cx = x, cy = y;
    const char* p = text;
    while (*p)
    {
        if (*p == '\n')
        {
            cy += m_font.font.lfHeight + lineSpacing;
            cx = x;
            ++p;
            continue;
        }
        drawChar(p, cx, cy, colour);
        const bool lead = codepage::IsDBCSLeadByte(static_cast<unsigned char>(*p));
        if (lead && p[1] == 0)
            break; // a lead byte cut off by the end: nothing follows it
        const int n = lead ? 2 : 1;
        p += n;
        cx += m_font.font.lfWidth * n + letterSpacing;
    }
    return 0;
}
