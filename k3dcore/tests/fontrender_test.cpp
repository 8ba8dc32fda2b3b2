// The device's text renderers on the null device, read from its call log
// and the vertex bytes it kept: screen text layout (lines, tabs, control
// characters, fixed pitch), batches, clipping, the three state set-ups and
// their restore, labels coloured one by one, the effect path, world text
// in its three forms, queued text in the alpha pass, the block pools, and
// the renderers' life with the device.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "k3dconfig.h"
#include "k3deye.h"
#include "k3dfontrender.h"
#include "k3dpipe.h"
#include "k3dstate.h"
#include "k3dtest.h"

using k3d::K3TextVertex2D;
using k3d::K3TextVertex2DColor;
using k3d::K3TextVertex3D;
using k3dtest::BuiltDevice;

namespace
{
// A positive lfHeight asks GDI for a cell height, a negative one for a character height. The font
// mapper may still choose another size, so the tests read get_CellHeight() back instead of
// counting on the 16 or 30 they pass.
LOGFONTA FontA(LONG height)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    std::strcpy(lf.lfFaceName, "宋体");
    return lf;
}

// The UTF-16 twin of FontA: the same height, weight and character set, so that the two renderers
// can be compared on like fonts.
LOGFONTW FontW(LONG height)
{
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    // The name is spelled as char16_t and copied as bytes, so the helper does not depend on the
    // wide character type of lfFaceName. sizeof face counts the terminator too: two characters and
    // the NUL, six bytes.
    const char16_t face[] = u"宋体";
    std::memcpy(lf.lfFaceName, face, sizeof face);
    return lf;
}

// Reads the raw bytes the null device kept as an array of V. The caller must choose the V that
// matches the draw's format, since nothing is checked here: 144 bytes give six vertices of 24
// bytes, and a remainder shorter than one vertex is dropped by the division.
template <class V> std::vector<V> VerticesOf(const D3D9NullCall& call)
{
    std::vector<V> out(call.vertices.size() / sizeof(V));
    std::memcpy(out.data(), call.vertices.data(), out.size() * sizeof(V));
    return out;
}

// A screen quad as the renderer wrote it, the half-pixel shift undone.
struct Quad
{
    float left, top, right, bottom, u0, v0, u1, v1, z, rhw;
};

// Rebuilds a rectangle from the first three of its six vertices: vertex 1 is top-left and gives
// left, top, u0 and v0; vertex 2 gives right and u1; vertex 0 gives bottom, v1, z and rhw. Adding
// 0.5 turns a stored 9.5 back into the 10 the caller passed. Vertices 3 to 5 are not read here;
// the corner test compares them one by one.
template <class V> std::vector<Quad> ScreenQuads(const std::vector<V>& v)
{
    std::vector<Quad> out;
    // A tail of fewer than six vertices makes no quad, so a count taken from the result is a count
    // of whole glyphs.
    for (size_t i = 0; i + 6 <= v.size(); i += 6)
        out.push_back({v[i + 1].x + 0.5f, v[i + 1].y + 0.5f, v[i + 2].x + 0.5f, v[i].y + 0.5f, v[i + 1].u,
                       v[i + 1].v, v[i + 2].u, v[i].v, v[i].z, v[i].rhw});
    return out;
}

// A world quad: from (left, low) to (right, high), and its texture region.
struct WorldQuad
{
    float left, low, right, high, u0, vTop, u1, vBottom;
};

// Uses the same vertex order as ScreenQuads but adds no half pixel, because world text is written
// unshifted. Vertex 0 has the smaller y and the bottom of the texture region, vertex 1 the larger
// y and its top, so low and high stand where the screen form has bottom and top.
std::vector<WorldQuad> WorldQuads(const std::vector<K3TextVertex3D>& v)
{
    std::vector<WorldQuad> out;
    for (size_t i = 0; i + 6 <= v.size(); i += 6)
        out.push_back({v[i].x, v[i].y, v[i + 2].x, v[i + 1].y, v[i].u, v[i + 1].v, v[i + 2].u, v[i].v});
    return out;
}

// Marks every call an atom of the opaque pass gets.
class OpaqueAtom : public k3d::_RenderAtom
{
public:
    // The key 7 lacks the top bit that a queued text atom carries (0x80000007), which is what puts
    // this atom ahead of the text after SortPipe and into the pass without alpha.
    explicit OpaqueAtom(std::vector<std::string>* log) : m_log(log) { m_dwKey = 7; }
    // Both draw entry points write the same word, so the test need not know which of them the pipe
    // calls.
    void DrawEx(k3d::_Device*, k3d::_RenderPipe*, DWORD, DWORD) override { m_log->push_back("opaque"); }
    void Draw(k3d::_Device*, k3d::_RenderPipe*) override { m_log->push_back("opaque"); }

private:
    // Borrowed: the vector belongs to the test and must live as long as the atom can still be
    // drawn.
    std::vector<std::string>* m_log;
};

// Gives each test a built device with both renderers holding a font, an open scene and an empty
// call log. A test acts through A() or W(), then reads the log with Draws or OneDraw and calls
// ClearLog before its next step, since draws pile up in the log until then. States set by text
// stay recorded until another draw, so tests that look at states call DrawSomethingElse between
// steps.
class FontRender : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(d.built);
        ASSERT_NE(A(), nullptr);
        ASSERT_NE(W(), nullptr);
        fontA = k3d::_HlpCreateFontA(&dev());
        fontW = k3d::_HlpCreateFontW(&dev());
        const LOGFONTA la = FontA(16);
        const LOGFONTW lw = FontW(16);
        ASSERT_EQ(fontA->InitObjects(&la, 0, 256), 1);
        ASSERT_EQ(fontW->InitObjects(&lw, 0, 256), 1);
        A()->set_Font(fontA);
        W()->set_Font(fontW);
        // The scene is opened before the log is cleared, so the calls made by the set-up do not
        // show up in what a test counts.
        ASSERT_EQ(dev().BeginDraw(), D3D_OK);
        d.ClearLog();
    }
    // Runs even when a test stops at a failed ASSERT, so the two debug switches, which outlive the
    // fixture, are put back here and not at the end of the tests that turn them off.
    void TearDown() override
    {
        dev().EndDraw();
        A()->set_Font(nullptr);
        W()->set_Font(nullptr);
        getK3DCoreConfig()->dbgShow2DText = true;
        getK3DCoreConfig()->dbgShow3DText = true;
    }

    k3d::_Device& dev() { return d.device(); }
    k3d::_FontRenderA* A() { return dev().GetFontRenderA(); }
    k3d::_FontRenderW* W() { return dev().GetFontRenderW(); }

    // The draws of the kind logged since the last clear.
    std::vector<D3D9NullCall> Draws(D3D9_NULL_CALL kind)
    {
        // Collected by value, so the result stays valid after ClearLog. Calls that returned an
        // error are left out: a draw that failed does not count as drawn.
        std::vector<D3D9NullCall> out;
        for (const D3D9NullCall& c : d.log())
            if (c.kind == kind && c.result == D3D_OK)
                out.push_back(c);
        return out;
    }
    // The screen quads of the one buffer draw since the last clear.
    std::vector<Quad> OneDraw()
    {
        // A function that returns a value cannot use ASSERT, so a wrong number of draws is
        // reported without stopping and an empty list comes back. Callers therefore assert the
        // size before they index the quads.
        const std::vector<D3D9NullCall> draws = Draws(D3D9_CALL_DRAW);
        EXPECT_EQ(draws.size(), 1u);
        if (draws.size() != 1)
            return {};
        // Checked before the bytes are read as K3TextVertex2D: with another format the numbers
        // would be meaningless.
        EXPECT_EQ(draws[0].fvf, k3d::K3TEXT_FVF_2D);
        return ScreenQuads(VerticesOf<K3TextVertex2D>(draws[0]));
    }
    // The unscaled width of one character, as the font's own cell gives it, so expected positions
    // follow whatever font the machine supplies. It takes a pointer and not a code because a wide
    // character in narrow text is two bytes.
    template <class Font, class T> float Advance(Font& font, const T* text)
    {
        k3d::K3FontCatchStruct* cell = nullptr;
        font.LoadChar(text, cell);
        EXPECT_NE(cell, nullptr);
        return cell ? cell->fAdvance : 0.0f;
    }
    // A plain draw after the text: the state blocks restore what the text
    // set.
    void DrawSomethingElse()
    {
        // Three vertices of x, y, z and rhw, four floats each, hence the stride of 16. The draw
        // goes from memory, so it is logged as D3D9_CALL_DRAW_UP and leaves counts of
        // D3D9_CALL_DRAW alone, but it does add one to a count of the former.
        const float triangle[] = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1};
        dev().set_FVF(D3DFVF_XYZRHW);
        ASSERT_EQ(dev().DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, triangle, 16), D3D_OK);
    }

    // Declared first and so destroyed last: the two fonts are released while the device they were
    // made on still exists.
    BuiltDevice d;
    REF<k3d::_FontA> fontA;
    REF<k3d::_FontW> fontW;
};
} // namespace

TEST_F(FontRender, LinesStartAtTheCallsXOneCellLowerAndTabsMoveByTheTabWidth)
{
    const float cell = float(fontA->get_CellHeight());
    ASSERT_EQ(A()->RenderTextScaled(10, 20, 0, 1, 1, 0xFFFFFFFF, "AB\nCD", -1, 0), 1);
    std::vector<Quad> q = OneDraw();
    // Four glyphs and no quad for the newline. C starts again at the x of the call, 10, and not at
    // 0, one cell height below A.
    ASSERT_EQ(q.size(), 4u);
    const float advA = Advance(*fontA, "A");
    EXPECT_EQ(q[0].left, 10.0f);
    EXPECT_EQ(q[0].top, 20.0f);
    EXPECT_EQ(q[1].left, 10.0f + advA);
    EXPECT_EQ(q[2].left, 10.0f);
    EXPECT_EQ(q[2].top, 20.0f + cell);
    EXPECT_EQ(q[2].bottom, 20.0f + 2 * cell);

    // A tab moves by the tab width x scaleX wherever the pen is.
    d.ClearLog();
    // Starting at 3 tells a tab that adds a fixed distance from one that moves to the next
    // multiple of the tab width. The horizontal scale of 2 applies to the glyph and to the tab
    // alike.
    ASSERT_EQ(A()->RenderTextScaled(3, 0, 0, 2, 1, 0xFFFFFFFF, "A\tB", -1, 0), 1);
    q = OneDraw();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].right - q[0].left, 2 * advA);
    EXPECT_EQ(q[1].left, 3 + 2 * advA + 2 * float(fontA->get_TabWidth()));

    // A carriage return is a blank of the space width.
    d.ClearLog();
    ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, "A\rB", -1, 0), 1);
    q = OneDraw();
    // Unlike the tab and the newline, the carriage return writes a quad of its own, so there are
    // three.
    ASSERT_EQ(q.size(), 3u);
    const float space = Advance(*fontA, " ");
    EXPECT_EQ(q[1].right - q[1].left, space);
    EXPECT_EQ(q[2].left, advA + space);

    // The length ends the text before the NUL.
    d.ClearLog();
    // The length counts from the start of the string: with 2, only A and B are drawn although C
    // and D follow before the terminator.
    ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, "ABCD", 2, 0), 1);
    EXPECT_EQ(OneDraw().size(), 2u);
}

TEST_F(FontRender, CornersAreShiftedByHalfAPixelWithRhwOneMinusZAndMapTheCell)
{
    // A depth other than 0 makes the last check tell something: z is 0.25 and rhw must be 1 - 0.25
    // = 0.75.
    ASSERT_EQ(A()->RenderTextScaled(10, 20, 0.25f, 1, 1, 0xFF00FF00, "A", -1, 0), 1);
    const std::vector<D3D9NullCall> draws = Draws(D3D9_CALL_DRAW);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].primitiveType, D3DPT_TRIANGLELIST);
    EXPECT_EQ(draws[0].primitiveCount, 2u);
    const std::vector<K3TextVertex2D> v = VerticesOf<K3TextVertex2D>(draws[0]);
    ASSERT_EQ(v.size(), 6u);
    k3d::K3FontCatchStruct* cell = nullptr;
    fontA->LoadChar("A", cell);
    ASSERT_NE(cell, nullptr);
    const float cellH = float(fontA->get_CellHeight());
    const float tw = float(fontA->get_TexWidth()), th = float(fontA->get_TexHeight());
    // Direct3D 9 puts pixel centres at whole coordinates, so a quad moved by half a pixel samples
    // texels at their centres. The call's 10 and 20 become 9.5 and 19.5; the width and height of
    // the quad do not change.
    const float l = 9.5f, t = 19.5f, r = 9.5f + cell->fAdvance, b = 19.5f + cellH;
    // A cell's position and advance are in texels, so they are divided by the texture's size. The
    // region is as wide as the advance and as high as the cell, which gives one texel to a pixel
    // at scale 1.
    const float u0 = cell->x / tw, v0 = cell->y / th, u1 = (cell->x + cell->fAdvance) / tw,
                v1 = (cell->y + cellH) / th;
    // bottom-left, top-left, bottom-right, top-right, bottom-right, top-left
    const float want[6][4] = {{l, b, u0, v1}, {l, t, u0, v0}, {r, b, u1, v1},
                              {r, t, u1, v0}, {r, b, u1, v1}, {l, t, u0, v0}};
    for (int i = 0; i < 6; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(v[i].x, want[i][0]);
        EXPECT_EQ(v[i].y, want[i][1]);
        EXPECT_EQ(v[i].u, want[i][2]);
        EXPECT_EQ(v[i].v, want[i][3]);
        EXPECT_EQ(v[i].z, 0.25f);
        EXPECT_EQ(v[i].rhw, 0.75f);
    }
    // One colour: the texture factor, drawn from the renderer's buffer with
    // the glyph texture on stage 0.
    EXPECT_EQ(dev().GetStateMgr()->m_RenderState.GetRecord(D3DRS_TEXTUREFACTOR).value, 0xFF00FF00u);
    ASSERT_EQ(draws[0].streams.size(), 1u);
    EXPECT_EQ(draws[0].streams[0].buffer, A()->GetVertexBuffer());
    // Six floats: x, y, z, rhw, u and v.
    EXPECT_EQ(draws[0].streams[0].stride, 24u);
    EXPECT_EQ(dev().get_Texture(0), static_cast<VIUnknown*>(fontA->GetTexture()));
}

TEST_F(FontRender, TwoHundredAndOneGlyphsAreTwoDrawsOfTwoHundredAndOne)
{
    // One glyph more than a batch holds. The first draw has 200 quads of two triangles, 400
    // primitives, and the glyph left over makes the 2 of the second.
    const std::string text(201, 'x');
    ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, text.c_str(), -1, 0), 1);
    std::vector<D3D9NullCall> draws = Draws(D3D9_CALL_DRAW);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveCount, 400u);
    EXPECT_EQ(draws[1].primitiveCount, 2u);
    // The second batch goes on where the first ended.
    const float adv = Advance(*fontA, "x");
    // The pen must survive the flush: glyph number 201 stands after 200 advances, not back at the
    // x of the call.
    EXPECT_EQ(ScreenQuads(VerticesOf<K3TextVertex2D>(draws[1]))[0].left, 200 * adv);

    // Labels batch the same way, from memory.
    d.ClearLog();
    // One-character labels, so 201 labels are 201 quads and the same limit of 200 shows. Labels
    // with their own colours are drawn from memory, which is why the other kind of draw is counted
    // below.
    std::vector<k3d::K3FontText> items(201, k3d::K3FontText{0, 0, 0, 0xFFFFFFFF, {'x'}});
    ASSERT_EQ(A()->RenderTextScaled(items.data(), int(items.size()), 1, 1, 0), 1);
    draws = Draws(D3D9_CALL_DRAW_UP);
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0].primitiveCount, 400u);
    EXPECT_EQ(draws[1].primitiveCount, 2u);
}

TEST_F(FontRender, FixedPitchAdvancesOneAverageWidthALetterAndTwoAWideCharacter)
{
    const float ave = float(fontA->get_AveCharWidth());
    // With an average width of 0 the positions expected below would fall together and the
    // comparison would show nothing.
    ASSERT_GT(ave, 0.0f);
    ASSERT_EQ(A()->RenderTextScaled(5, 0, 0, 1, 1, 0xFFFFFFFF, "A国A", -1, k3d::K3TEXT_FIXEDPITCH), 1);
    std::vector<Quad> q = OneDraw();
    ASSERT_EQ(q.size(), 3u);
    // The pen goes 5, then one width for A, then two for the wide character, so the last A is at 5
    // + 3 widths. The glyphs' own advances play no part.
    EXPECT_EQ(q[1].left, 5 + ave);
    EXPECT_EQ(q[2].left, 5 + 3 * ave);

    d.ClearLog();
    const float aveW = float(fontW->get_AveCharWidth());
    // In UTF-16 the wide character is a single unit but still moves the pen by two widths, so the
    // rule depends on the character and not on its storage size. The scale of 2 multiplies the
    // advances, not the starting 5.
    ASSERT_EQ(W()->RenderTextScaled(5, 0, 0, 2, 1, 0xFFFFFFFF, u"A国A", -1, k3d::K3TEXT_FIXEDPITCH), 1);
    q = OneDraw();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[1].left, 5 + 2 * aveW);
    EXPECT_EQ(q[2].left, 5 + 2 * 3 * aveW);
}

TEST_F(FontRender, ALeadByteThatEndsTheTextStandsAlone)
{
    // "国" cut after its lead byte, by the length and by the NUL.
    const char cut[] = {'A', char(0xB9), 0, 'B'};
    // With a length of 2 the text ends right after the lead byte. Pairing it with the next byte
    // would read past the length.
    ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, cut, 2, 0), 1);
    EXPECT_EQ(OneDraw().size(), 2u);
    d.ClearLog();
    // With length -1 the byte after the lead byte is the terminator. Taken as a trail byte it
    // would be skipped and the B behind it drawn as well, so two quads show that the NUL still
    // ends the text.
    ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, cut, -1, 0), 1);
    EXPECT_EQ(OneDraw().size(), 2u);
}

TEST_F(FontRender, AGlyphThatWouldEvictCachedCellsFirstDrawsTheQuadsWrittenBeforeIt)
{
    // A cache of few cells and more distinct characters than fit: no
    // draw may map one cell for two characters, which a cell given to a
    // new glyph before the quads of its old one were drawn would do.
    REF<k3d::_FontA> small = k3d::_HlpCreateFontA(&dev());
    const LOGFONTA lf = FontA(16);
    ASSERT_EQ(small->InitObjects(&lf, 0, 4), 1);
    // The capacity is read back from the cache instead of being taken from the 4 passed above, and
    // the limits below are stated in terms of it.
    const int cells = small->GetFontCatch().GetCapacity();
    ASSERT_GT(cells, 0);
    const std::string text = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    ASSERT_GT(int(text.size()), 2 * cells);
    A()->set_Font(small);
    ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, text.c_str(), -1, 0), 1);
    const std::vector<D3D9NullCall> draws = Draws(D3D9_CALL_DRAW);
    EXPECT_GT(draws.size(), 1u);
    size_t quads = 0;
    for (const D3D9NullCall& draw : draws)
    {
        const std::vector<Quad> q = ScreenQuads(VerticesOf<K3TextVertex2D>(draw));
        // The characters are all different, so the quads of one draw need a cell each and cannot
        // outnumber the cells.
        EXPECT_LE(int(q.size()), cells);
        // A cell is told by the top-left corner of its texture region. No letter occurs twice in
        // the text, so two quads with the same corner in one draw mean that a cell changed its
        // character while a quad still waited to be drawn with the old one.
        for (size_t i = 0; i < q.size(); ++i)
            for (size_t j = i + 1; j < q.size(); ++j)
                EXPECT_FALSE(q[i].u0 == q[j].u0 && q[i].v0 == q[j].v0) << quads + i << " and " << quads + j;
        quads += q.size();
    }
    // The early draws lose no glyph and repeat none: the batches add up to the 26 letters.
    EXPECT_EQ(quads, text.size());
}

TEST_F(FontRender, ClippingCutsTheQuadAndItsTextureInProportion)
{
    const float adv = Advance(*fontA, "A");
    const float cellH = float(fontA->get_CellHeight());
    k3d::K3FontCatchStruct* cell = nullptr;
    fontA->LoadChar("A", cell);
    const float tw = float(fontA->get_TexWidth());
    const float u0 = cell->x / tw, u1 = (cell->x + adv) / tw;

    // Half of the first glyph left of the edge; the second wholly right.
    A()->set_ClipRect(100, 0, 1000, 1000);
    ASSERT_EQ(A()->RenderTextScaled(100 - adv / 2, 10, 0, 1, 1, 0xFFFFFFFF, "AA", -1, k3d::K3TEXT_CLIP), 1);
    std::vector<Quad> q = OneDraw();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].left, 100.0f);
    EXPECT_EQ(q[0].right, 100 + adv / 2);
    EXPECT_FLOAT_EQ(q[0].u0, u0 + 0.5f * (u1 - u0));
    EXPECT_FLOAT_EQ(q[0].u1, u1);
    EXPECT_EQ(q[0].bottom - q[0].top, cellH);
    EXPECT_EQ(q[1].left, 100 + adv / 2);
    EXPECT_FLOAT_EQ(q[1].u0, u0);

    // A glyph wholly outside draws nothing but moves the pen.
    d.ClearLog();
    // The first glyph ends at 99, left of the edge. The second runs from 99 to 99 + adv and loses
    // one pixel, so it begins at 100 and ends at 100 + adv - 1. Had the hidden glyph not moved the
    // pen, the second would be hidden too.
    ASSERT_EQ(A()->RenderTextScaled(100 - adv - 1, 10, 0, 1, 1, 0xFFFFFFFF, "AA", -1, k3d::K3TEXT_CLIP), 1);
    q = OneDraw();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].left, 100.0f);
    EXPECT_EQ(q[0].right, 100 + adv - 1);

    // The default rectangle cuts at x = 0 and y = 0, nothing else.
    A()->set_ClipRect(FLT_MIN, FLT_MIN, FLT_MAX, FLT_MAX);
    d.ClearLog();
    ASSERT_EQ(A()->RenderTextScaled(-adv / 2, 5000, 0, 1, 1, 0xFFFFFFFF, "A", -1, k3d::K3TEXT_CLIP), 1);
    q = OneDraw();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_FLOAT_EQ(q[0].left, 0.0f);
    EXPECT_EQ(q[0].top, 5000.0f);
    // Without the flag nothing is cut.
    d.ClearLog();
    ASSERT_EQ(A()->RenderTextScaled(-adv / 2, 0, 0, 1, 1, 0xFFFFFFFF, "A", -1, 0), 1);
    q = OneDraw();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].left, -adv / 2);
}

namespace
{
// The three ways into the renderer that set states differently: a string in one colour, labels
// with their own colours, and text in world space. Each has its own vertex format, which the test
// derives from this value.
enum class Op
{
    Screen,
    Labels,
    World,
};

// One call and what must hold after it. States in set must have the given value right after the
// text and their default again after the next draw; states in kept must be at their default right
// after the text, which shows that the flags left them alone.
struct StateCase
{
    const char* name;
    Op op;
    uint32_t flags;
    // (block: 'R' render, 'T' stage 0, 'S' sampler 0; type; value)
    std::vector<std::tuple<char, DWORD, DWORD>> set;
    // States left at their defaults.
    std::vector<std::tuple<char, DWORD>> kept;
};

// Lets the table name a state block by a letter. The casts to the shared base are needed because
// the branches of the conditional would otherwise have different types. A letter other than R or T
// selects the sampler.
const k3d::_StateBlock& Block(k3d::_StateMgr& m, char block)
{
    return block == 'R'   ? static_cast<const k3d::_StateBlock&>(m.m_RenderState)
           : block == 'T' ? static_cast<const k3d::_StateBlock&>(m.m_TextStageState)
                          : static_cast<const k3d::_StateBlock&>(m.m_SampleState);
}
} // namespace

TEST_F(FontRender, EachSetUpSetsItsStatesByTheFlagsAndTheNextDrawRestoresThem)
{
    using S = std::vector<std::tuple<char, DWORD, DWORD>>;
    // Shared by the three set-ups. The colour comes from its first argument alone and the alpha is
    // the product of two, the first being the texture: the glyph supplies the shape and the text
    // colour's own alpha fades it.
    const S common = {{'R', D3DRS_ALPHABLENDENABLE, TRUE},    {'R', D3DRS_ALPHATESTENABLE, FALSE},
                      {'R', D3DRS_LIGHTING, FALSE},           {'T', D3DTSS_COLOROP, D3DTOP_SELECTARG1},
                      {'T', D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {'T', D3DTSS_ALPHAARG1, D3DTA_TEXTURE}};
    // Takes its argument by value and returns a new list, so common stays as it is for the next
    // case.
    auto with = [&](S extra)
    {
        S all = common;
        all.insert(all.end(), extra.begin(), extra.end());
        return all;
    };
    const S point = {{'S', D3DSAMP_MAGFILTER, D3DTEXF_POINT},
                     {'S', D3DSAMP_MINFILTER, D3DTEXF_POINT},
                     {'S', D3DSAMP_MIPFILTER, D3DTEXF_NONE}};
    const S linear = {{'S', D3DSAMP_MAGFILTER, D3DTEXF_LINEAR},
                      {'S', D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
                      {'S', D3DSAMP_MIPFILTER, D3DTEXF_NONE}};
    auto join = [](S a, const S& b)
    {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Where the text colour comes from: text in one colour reads it from the texture factor,
    // labels read it from the vertex. The colour argument and the second alpha argument must go
    // together, or colour and transparency would come from different places.
    const S factor = {{'T', D3DTSS_COLORARG1, D3DTA_TFACTOR}, {'T', D3DTSS_ALPHAARG2, D3DTA_TFACTOR}};
    const S diffuse = {{'T', D3DTSS_COLORARG1, D3DTA_DIFFUSE}, {'T', D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}};
    // For screen text and labels. World text without the depth flag turns off ZENABLE alone, so
    // its case lists ZWRITEENABLE among the states kept.
    const S noDepth = {{'R', D3DRS_ZENABLE, FALSE}, {'R', D3DRS_ZWRITEENABLE, FALSE}};
    const StateCase cases[] = {
        {"screen", Op::Screen, 0, join(join(with(factor), noDepth), point), {{'R', D3DRS_CULLMODE}}},
        {"screen, depth kept, linear",
         Op::Screen,
         k3d::K3TEXT_KEEPDEPTH | k3d::K3TEXT_LINEAR,
         join(with(factor), linear),
         {{'R', D3DRS_ZENABLE}, {'R', D3DRS_ZWRITEENABLE}}},
        {"screen, no cull has no meaning",
         Op::Screen,
         k3d::K3TEXT_NOCULL,
         join(with(factor), point),
         {{'R', D3DRS_CULLMODE}}},
        {"labels", Op::Labels, 0, join(join(with(diffuse), noDepth), point), {{'R', D3DRS_CULLMODE}}},
        {"labels, depth kept",
         Op::Labels,
         k3d::K3TEXT_KEEPDEPTH,
         join(with(diffuse), point),
         {{'R', D3DRS_ZENABLE}, {'R', D3DRS_ZWRITEENABLE}}},
        {"world",
         Op::World,
         0,
         join(join(with(factor), S{{'R', D3DRS_ZENABLE, FALSE}}), point),
         {{'R', D3DRS_ZWRITEENABLE}, {'R', D3DRS_CULLMODE}}},
        {"world, no cull, depth kept, linear",
         Op::World,
         k3d::K3TEXT_NOCULL | k3d::K3TEXT_KEEPDEPTH | k3d::K3TEXT_LINEAR,
         join(with(factor), join(linear, S{{'R', D3DRS_CULLMODE, D3DCULL_NONE}})),
         {{'R', D3DRS_ZENABLE}, {'R', D3DRS_ZWRITEENABLE}}},
    };
    // A default equal to the value a case sets would let both checks pass without the renderer
    // doing anything, so the defaults that matter most are asserted to differ first.
    k3d::_StateMgr& m = *dev().GetStateMgr();
    // The defaults these cases tell apart.
    ASSERT_NE(m.m_RenderState.GetDefault(D3DRS_ZENABLE), DWORD(FALSE));
    ASSERT_NE(m.m_RenderState.GetDefault(D3DRS_ALPHABLENDENABLE), DWORD(TRUE));
    ASSERT_NE(m.m_RenderState.GetDefault(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));
    const k3d::K3FontText item{10, 10, 0, 0xFF808080, {'A'}};
    for (const StateCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        d.ClearLog();
        switch (c.op)
        {
        case Op::Screen:
            ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, "A", -1, c.flags), 1);
            break;
        case Op::Labels:
            ASSERT_EQ(A()->RenderTextScaled(&item, 1, 1, 1, c.flags), 1);
            break;
        case Op::World:
            ASSERT_EQ(A()->Render3DText(0xFFFFFFFF, "A", -1, c.flags), 1);
            break;
        }
        const DWORD fvf = c.op == Op::Screen   ? k3d::K3TEXT_FVF_2D
                          : c.op == Op::Labels ? k3d::K3TEXT_FVF_2DCOLOR
                                               : k3d::K3TEXT_FVF_3D;
        EXPECT_EQ(dev().GetStateMachine()->m_dwFVF, fvf);
        // Read before any further draw: the next one puts the states back, and these values would
        // be gone.
        for (const auto& [block, type, value] : c.set)
        {
            EXPECT_EQ(Block(m, block).GetRecord(type).value, value) << block << type;
        }
        for (const auto& [block, type] : c.kept)
            EXPECT_EQ(Block(m, block).GetRecord(type).value, Block(m, block).GetDefault(type))
                << block << type;
        // The next draw of anything else brings every one back.
        DrawSomethingElse();
        for (const auto& [block, type, value] : c.set)
            EXPECT_EQ(Block(m, block).GetRecord(type).value, Block(m, block).GetDefault(type))
                << block << type;
        // The texture factor is not in the table because its value is the text colour, but it has
        // to return to its default like the rest.
        EXPECT_EQ(m.m_RenderState.GetRecord(D3DRS_TEXTUREFACTOR).value,
                  m.m_RenderState.GetDefault(D3DRS_TEXTUREFACTOR));
    }
}

TEST_F(FontRender, StatesOnlySetsTheStatesAndNoStatesSetsNoneButTheColour)
{
    k3d::_StateMgr& m = *dev().GetStateMgr();
    // The states are recorded as if text were to follow, yet no glyph is drawn. They wait for the
    // next draw of any kind, which is the plain triangle below.
    ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, "AB", -1, k3d::K3TEXT_STATESONLY), 1);
    EXPECT_TRUE(Draws(D3D9_CALL_DRAW).empty());
    // Queued for the next draw, which then draws with them.
    d.ClearLog();
    DrawSomethingElse();
    const std::vector<std::string> sent = d.TakeStates();
    // States sent to the device are listed as text, block letter, number and value: blending is
    // state 27, so the entry looked for is R27=1, and depth testing, state 7, is R7=0.
    EXPECT_NE(std::find(sent.begin(), sent.end(), "R" + std::to_string(D3DRS_ALPHABLENDENABLE) + "=1"),
              sent.end());
    EXPECT_NE(std::find(sent.begin(), sent.end(), "R" + std::to_string(D3DRS_ZENABLE) + "=0"), sent.end());
    // This second draw puts the defaults back, so the part below starts without leftovers from the
    // first.
    DrawSomethingElse();

    // The caller's states: only the texture factor is recorded, and no
    // format or texture is bound.
    dev().set_FVF(k3d::K3TEXT_FVF_2D);
    // Cleared after the caller's own format is set, so that call is not mistaken for one made by
    // the renderer.
    d.ClearLog();
    ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFF123456, "AB", -1, k3d::K3TEXT_NOSTATES), 1);
    ASSERT_EQ(Draws(D3D9_CALL_DRAW).size(), 1u);
    for (const D3D9NullCall& c : d.log())
    {
        // The text colour has no other way to the device in this format, so the texture factor is
        // the one render state still sent when the flag forbids the others.
        if (c.kind == D3D9_CALL_SET_RENDERSTATE)
        {
            EXPECT_EQ(c.state, D3DRS_TEXTUREFACTOR);
        }
        EXPECT_NE(c.kind, D3D9_CALL_SET_FVF);
        EXPECT_NE(c.kind, D3D9_CALL_SET_TEXTURE);
        EXPECT_NE(c.kind, D3D9_CALL_SET_TEXTURESTAGESTATE);
        EXPECT_NE(c.kind, D3D9_CALL_SET_SAMPLERSTATE);
    }
    EXPECT_EQ(m.m_RenderState.GetRecord(D3DRS_TEXTUREFACTOR).value, 0xFF123456u);
}

TEST_F(FontRender, AFailedBufferLockEndsTheTextKeepingWhatWasDrawn)
{
    // One full batch of 200 and 50 glyphs more, so a string of this length locks the buffer again
    // after its first draw.
    const std::string text(250, 'x');
    // The first lock: screen text 0, flat text 1, nothing drawn; the
    // states are recorded all the same.
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, 1);
    EXPECT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, text.c_str(), -1, 0), 0);
    EXPECT_TRUE(Draws(D3D9_CALL_DRAW).empty());
    // A non-empty list shows that the states are recorded before the buffer is locked, so a failed
    // lock leaves them waiting for the next draw. The plain draw at the end of this part clears
    // them.
    EXPECT_NE(dev().GetStateMgr()->m_RenderState.GetCurrentList().count, 0u);
    D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, 1);
    // The same failure with another answer: flat text reports 1 even though nothing was drawn, so
    // its result does not tell a caller whether glyphs appeared.
    EXPECT_EQ(A()->RenderZZTextScaled(0, 0, 1, 1, 0xFFFFFFFF, text.c_str(), -1, 0), 1);
    EXPECT_TRUE(Draws(D3D9_CALL_DRAW).empty());
    DrawSomethingElse();

    // The lock after the first batch: the 200 glyphs drawn stay drawn, the
    // buffer is left unlocked for the next call.
    struct Case
    {
        const char* name;
        bool flat;
        int result;
    };
    for (const Case c : {Case{"screen", false, 0}, Case{"flat", true, 1}})
    {
        SCOPED_TRACE(c.name);
        d.ClearLog();
        // Lets the first lock pass and fails the second, the one that would hold the last 50
        // glyphs. The 400 primitives expected below are the first 200.
        D3D9NullInjectFaultAfter(D3D9_NULL_FAULT_LOCK_BUFFER, 1, 1);
        EXPECT_EQ(c.flat ? A()->RenderZZTextScaled(0, 0, 1, 1, 0xFFFFFFFF, text.c_str(), -1, 0)
                         : A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, text.c_str(), -1, 0),
                  c.result);
        // The fault is taken away before the probe lock below, which must succeed on its own
        // account.
        D3D9NullInjectFault(D3D9_NULL_FAULT_LOCK_BUFFER, 0);
        const std::vector<D3D9NullCall> draws = Draws(D3D9_CALL_DRAW);
        ASSERT_EQ(draws.size(), 1u);
        EXPECT_EQ(draws[0].primitiveCount, 400u);
        EXPECT_EQ(dev().GetStateMgr()->GetAutoRestoreCount(), 0);
        void* probe = nullptr;
        EXPECT_EQ(A()->GetVertexBuffer()->Lock(0, 0, &probe, D3DLOCK_DISCARD), D3D_OK);
        // The probe has to give back its lock, or the buffer would stay locked for the next case
        // and for later text.
        A()->GetVertexBuffer()->Unlock();
        DrawSomethingElse();
    }
}

TEST_F(FontRender, LabelsCarryTheirOwnColoursAndDrawNothingWithTheSwitchOff)
{
    // The middle label is a lone newline, which makes no quad, so three labels give two quads or
    // 12 vertices. The last is one wide character given as its two bytes.
    const k3d::K3FontText items[] = {{10, 20, 0.5f, 0xFFFF0000, {'A'}},
                                     {40, 60, 0, 0xFF00FF00, {'\n'}},
                                     {30, 20, 0, 0xFF0000FF, {char(0xB9), char(0xFA)}}};
    ASSERT_EQ(A()->RenderTextScaled(items, 3, 1, 1, 0), 1);
    const std::vector<D3D9NullCall> draws = Draws(D3D9_CALL_DRAW_UP);
    ASSERT_EQ(draws.size(), 1u);
    // The 24 bytes of a screen vertex and a four-byte colour.
    EXPECT_EQ(draws[0].stride, 28u);
    EXPECT_EQ(dev().GetStateMachine()->m_dwFVF, k3d::K3TEXT_FVF_2DCOLOR);
    const std::vector<K3TextVertex2DColor> v = VerticesOf<K3TextVertex2DColor>(draws[0]);
    ASSERT_EQ(v.size(), 12u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ(v[i].colour, 0xFFFF0000u);
        EXPECT_EQ(v[6 + i].colour, 0xFF0000FFu);
    }
    const std::vector<Quad> q = ScreenQuads(v);
    EXPECT_EQ(q[0].left, 10.0f);
    EXPECT_EQ(q[0].top, 20.0f);
    EXPECT_EQ(q[0].rhw, 0.5f);
    EXPECT_EQ(q[1].left, 30.0f);
    // The two bytes make one glyph with the advance of the wide character, not two narrow ones.
    EXPECT_EQ(q[1].right - q[1].left, Advance(*fontA, "国"));

    // In one colour: the texture factor, the buffer.
    d.ClearLog();
    // The wide renderer accepts the same label type with its narrow text. The colour passed here
    // replaces the label's own red, and the text takes the buffer path of a plain string instead
    // of the draw from memory.
    ASSERT_EQ(W()->RenderTextScaled(items, 1, 1, 1, 0xFF445566, 0), 1);
    EXPECT_EQ(Draws(D3D9_CALL_DRAW).size(), 1u);
    EXPECT_EQ(dev().GetStateMgr()->m_RenderState.GetRecord(D3DRS_TEXTUREFACTOR).value, 0xFF445566u);

    getK3DCoreConfig()->dbgShow2DText = false;
    d.ClearLog();
    // A switched-off draw counts as success: the result is 1, so callers need not tell it from
    // text that was drawn.
    EXPECT_EQ(A()->RenderTextScaled(items, 3, 1, 1, 0), 1);
    EXPECT_TRUE(Draws(D3D9_CALL_DRAW_UP).empty());
}

TEST_F(FontRender, ANullTextDrawsNothing)
{
    EXPECT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, nullptr, -1, 0), 1);
    EXPECT_EQ(A()->RenderZZTextScaled(0, 0, 1, 1, 0xFFFFFFFF, nullptr, -1, 0), 1);
    // Centring has to measure the text first, so the null must be caught before the measuring as
    // well as before the drawing.
    EXPECT_EQ(W()->Render3DText(0xFFFFFFFF, nullptr, -1, k3d::K3TEXT_CENTER), 1);
    // The count of 5 must not be trusted when there is no array behind it.
    EXPECT_EQ(A()->RenderTextScaled(nullptr, 5, 1, 1, 0xFFFFFFFF, 0), 1);
    EXPECT_EQ(A()->RenderTextScaled(nullptr, 5, 1, 1, 0), 1);
    EXPECT_TRUE(Draws(D3D9_CALL_DRAW).empty());
    EXPECT_TRUE(Draws(D3D9_CALL_DRAW_UP).empty());
}

TEST_F(FontRender, WithoutAFontNothingIsDrawnAndNothingRecorded)
{
    A()->set_Font(nullptr);
    const k3d::K3FontText item{0, 0, 0, 0xFFFFFFFF, {'A'}};
    // A missing font is answered with 0, where a null text gives 1.
    EXPECT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, "A", -1, 0), 0);
    EXPECT_EQ(A()->RenderTextScaled(&item, 1, 1, 1, 0xFFFFFFFF, 0), 0);
    EXPECT_EQ(A()->RenderTextScaled(&item, 1, 1, 1, 0), 0);
    EXPECT_EQ(A()->RenderZZTextScaled(0, 0, 1, 1, 0xFFFFFFFF, "A", -1, 0), 0);
    EXPECT_EQ(A()->Render3DText(0xFFFFFFFF, "A", -1, 0), 0);
    // The font is tested before any state is recorded. Were it the other way round, a refused call
    // would still change how the next draw looks.
    EXPECT_EQ(dev().GetStateMgr()->m_RenderState.GetCurrentList().count, 0u);
    DrawSomethingElse();
    EXPECT_EQ(Draws(D3D9_CALL_DRAW).size(), 0u);
    // The one draw in the log is the triangle of DrawSomethingElse itself.
    EXPECT_EQ(Draws(D3D9_CALL_DRAW_UP).size(), 1u);
}

TEST_F(FontRender, TheEffectFlagDrawsEachBatchThroughTheTechniquesPasses)
{
    A()->set_EffectIndex(dev().m_dwDefaultFx);
    A()->set_TechniqueIndex(0);
    // Again 201 glyphs, so that two batches show whether the effect is opened for each batch or
    // once for the whole string.
    const std::string text(201, 'x');
    ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, text.c_str(), -1, k3d::K3TEXT_EFFECT), 1);
    std::vector<std::string> order;
    // Reduces the log to the effect brackets and the buffer draws in their order. State and
    // transform calls are left out, so the comparison below does not depend on them.
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_EFFECT_BEGIN)
            order.push_back("begin");
        else if (c.kind == D3D9_CALL_EFFECT_BEGIN_PASS)
            order.push_back("pass");
        else if (c.kind == D3D9_CALL_DRAW)
            order.push_back("draw");
        else if (c.kind == D3D9_CALL_EFFECT_END_PASS)
            order.push_back("endpass");
        else if (c.kind == D3D9_CALL_EFFECT_END)
            order.push_back("end");
    // The effect's first use compiles it (its own bracket, no passes); then
    // both batches in a bracket of their own, each pass around one draw.
    auto first = order.begin();
    // Skips ahead to the first begin that is directly followed by a pass, which steps over the
    // bracket without passes from the compilation. If there is none, it stops at the last entry
    // and the comparison fails.
    while (first + 1 < order.end() && !(first[0] == "begin" && first[1] == "pass"))
        ++first;
    const std::vector<std::string> drawn(first, order.end());
    const std::vector<std::string> batch = {"begin", "pass", "draw", "endpass", "end"};
    std::vector<std::string> want = batch;
    want.insert(want.end(), batch.begin(), batch.end());
    EXPECT_EQ(drawn, want);

    // An effect index past the registered ones draws plainly.
    A()->set_EffectIndex(1000);
    d.ClearLog();
    ASSERT_EQ(A()->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, "A", -1, k3d::K3TEXT_EFFECT), 1);
    EXPECT_EQ(Draws(D3D9_CALL_DRAW).size(), 1u);
    for (const D3D9NullCall& c : d.log())
        EXPECT_NE(c.kind, D3D9_CALL_EFFECT_BEGIN);
    // The index stays with the renderer between calls, so it is set back.
    A()->set_EffectIndex(0);
}

TEST_F(FontRender, UnitSpaceTextIsCentredOnTheOriginWithTheSecondLineOneUnitUp)
{
    const float cell = float(fontA->get_CellHeight());
    SIZE extent{};
    fontA->GetTextExtent("AB\nCD", -1, &extent);
    ASSERT_EQ(A()->Render3DText(0xFFFFFFFF, "AB\nCD", -1, k3d::K3TEXT_CENTER), 1);
    const std::vector<D3D9NullCall> draws = Draws(D3D9_CALL_DRAW_UP);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].stride, 32u);
    EXPECT_EQ(dev().GetStateMachine()->m_dwFVF, k3d::K3TEXT_FVF_3D);
    const std::vector<K3TextVertex3D> v = VerticesOf<K3TextVertex3D>(draws[0]);
    const std::vector<WorldQuad> q = WorldQuads(v);
    ASSERT_EQ(q.size(), 4u);
    // World text is measured in cell heights, and centring starts it half the extent to the left.
    // An extent of 32 with a cell of 16 is 2 units wide and starts at -1.
    const float x0 = -0.5f * float(extent.cx) / cell;
    EXPECT_FLOAT_EQ(q[0].left, x0);
    // Centring two lines of one unit starts at y = -1. The first line fills -1 to 0 and the second
    // 0 to 1: lines advance toward larger y, so in a space with y up the second stands above the
    // first.
    EXPECT_FLOAT_EQ(q[0].low, -1.0f); // two lines, one unit each
    EXPECT_FLOAT_EQ(q[0].high, 0.0f);
    EXPECT_FLOAT_EQ(q[1].left, x0 + Advance(*fontA, "A") / cell);
    EXPECT_FLOAT_EQ(q[2].left, x0);
    EXPECT_FLOAT_EQ(q[2].low, 0.0f);
    EXPECT_FLOAT_EQ(q[2].high, 1.0f);
    // The glyph's top at the larger y, no half-pixel offset, facing -z.
    k3d::K3FontCatchStruct* cell0 = nullptr;
    fontA->LoadChar("A", cell0);
    // The top of the cell's texture belongs to the edge with the larger y, so each glyph is
    // upright where y points up, although the lines climb.
    EXPECT_FLOAT_EQ(q[0].vTop, cell0->y / float(fontA->get_TexHeight()));
    EXPECT_FLOAT_EQ(q[0].right - q[0].left, cell0->fAdvance / cell);
    for (const K3TextVertex3D& p : v)
    {
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_EQ(p.nz, -1.0f);
    }

    // A tab: tab width / average width units. A wide character in fixed
    // pitch: two average widths / cell height.
    d.ClearLog();
    ASSERT_EQ(A()->Render3DText(0xFFFFFFFF, "A\tB", -1, 0), 1);
    std::vector<WorldQuad> t = WorldQuads(VerticesOf<K3TextVertex3D>(Draws(D3D9_CALL_DRAW_UP).at(0)));
    ASSERT_EQ(t.size(), 2u);
    // Two divisors meet here: the glyph's advance is divided by the cell height but the tab by the
    // average character width. With an advance of 8, a cell of 16, a tab of 32 and an average of
    // 8, B starts at 0.5 + 4 = 4.5.
    EXPECT_FLOAT_EQ(t[1].left, Advance(*fontA, "A") / cell +
                                   float(fontA->get_TabWidth()) / float(fontA->get_AveCharWidth()));
    // Without the centring flag the text starts at y = 0.
    EXPECT_FLOAT_EQ(t[0].low, 0.0f);
    d.ClearLog();
    ASSERT_EQ(W()->Render3DText(0xFFFFFFFF, u"国A", -1, k3d::K3TEXT_FIXEDPITCH), 1);
    t = WorldQuads(VerticesOf<K3TextVertex3D>(Draws(D3D9_CALL_DRAW_UP).at(0)));
    ASSERT_EQ(t.size(), 2u);
    // In fixed pitch the widths are divided by the cell height again, as with ordinary glyphs: an
    // average of 8 and a cell of 16 put A at 1.
    EXPECT_FLOAT_EQ(t[1].left, 2 * float(fontW->get_AveCharWidth()) / float(fontW->get_CellHeight()));

    // One switch covers plain and billboard world text. With it off both answer 1, and since it is
    // tested first, a missing font is not reported either, whereas with the switch on that gives
    // 0.
    getK3DCoreConfig()->dbgShow3DText = false;
    d.ClearLog();
    EXPECT_EQ(A()->Render3DText(0xFFFFFFFF, "AB", -1, 0), 1);
    EXPECT_EQ(A()->Render3DBillboardText(1, 2, 3, 1, 1, 0xFFFFFFFF, "AB", -1, 0), 1);
    EXPECT_TRUE(Draws(D3D9_CALL_DRAW_UP).empty());
    // Tested before the font.
    A()->set_Font(nullptr);
    EXPECT_EQ(A()->Render3DText(0xFFFFFFFF, "AB", -1, 0), 1);
}

TEST_F(FontRender, FlatTextLiesInThePlaneZeroScaledLikePixels)
{
    const float cell = float(fontA->get_CellHeight());
    ASSERT_EQ(A()->RenderZZTextScaled(5, 7, 0.5f, 0.25f, 0xFFFFFFFF, "A\nB", -1, 0), 1);
    const std::vector<D3D9NullCall> draws = Draws(D3D9_CALL_DRAW);
    // Flat text goes through the vertex buffer although it has the world format; unit-space text
    // is drawn from memory.
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].fvf, k3d::K3TEXT_FVF_3D);
    ASSERT_EQ(draws[0].streams.size(), 1u);
    EXPECT_EQ(draws[0].streams[0].stride, 32u);
    // Positions are in the caller's units, scaled from pixels. With a cell of 16 and a vertical
    // scale of 0.25 a line is 4 high: A fills 7 to 11 and B begins at 11, toward larger y.
    const std::vector<WorldQuad> q = WorldQuads(VerticesOf<K3TextVertex3D>(draws[0]));
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].left, 5.0f);
    EXPECT_EQ(q[0].low, 7.0f);
    EXPECT_EQ(q[0].right, 5 + 0.5f * Advance(*fontA, "A"));
    EXPECT_EQ(q[0].high, 7 + 0.25f * cell);
    EXPECT_EQ(q[1].left, 5.0f);
    EXPECT_EQ(q[1].low, 7 + 0.25f * cell);
}

TEST_F(FontRender, BillboardTextFacesTheViewAtItsPointAndLeavesItsWorldMatrix)
{
    // A view turned a quarter about y and moved.
    D3DXMATRIX view, turn, move;
    // The view has both a rotation and a translation, so a matrix that forgot to undo the one or
    // to replace the other would not match.
    D3DXMatrixRotationY(&turn, float(M_PI / 2));
    D3DXMatrixTranslation(&move, 3, -2, 8);
    view = turn * move;
    dev().GetStateMachine()->set_MatrixView(K3Matrix4(view));
    // The inverse of the view holds the camera's axes in its first three rows and its position in
    // the fourth.
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &view);
    ASSERT_EQ(A()->Render3DBillboardText(1, 2, 3, 2, 2, 0xFFFFFFFF, "AB", -1, 0), 1);
    ASSERT_EQ(Draws(D3D9_CALL_DRAW_UP).size(), 1u);
    D3DXMATRIX want;
    // Direct3D multiplies row vectors, so the scale stands on the left: the text is scaled in its
    // own plane first, then turned toward the camera. The camera's position is overwritten with
    // the text's point, or the text would sit at the eye.
    D3DXMatrixScaling(&want, 2, 2, 1);
    inverse._41 = 1, inverse._42 = 2, inverse._43 = 3;
    want = want * inverse;
    D3DMATRIX world{};
    // Read after the call: the renderer does not put the earlier world matrix back, so a caller
    // that needs it must set it again.
    ASSERT_EQ(dev().GetWorldTransform(&world), D3D_OK);
    bool sent = false;
    // The log shows that the matrix also reached the device and is not just remembered.
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_SET_TRANSFORM && c.type == D3DTS_WORLD)
        {
            sent = true;
            for (int i = 0; i < 16; ++i)
                EXPECT_NEAR((&c.matrix._11)[i], (&want._11)[i], 1e-5f) << i;
        }
    EXPECT_TRUE(sent);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR((&world._11)[i], (&want._11)[i], 1e-5f) << i;
    // The text's origin lands on the point, its unit x along the view's
    // right, doubled.
    D3DXVECTOR3 origin, right;
    const D3DXVECTOR3 zero(0, 0, 0), one(1, 0, 0);
    D3DXVec3TransformCoord(&origin, &zero, &want);
    D3DXVec3TransformCoord(&right, &one, &want);
    EXPECT_NEAR(origin.x, 1, 1e-5f);
    EXPECT_NEAR(origin.y, 2, 1e-5f);
    EXPECT_NEAR(origin.z, 3, 1e-5f);
    const D3DXVECTOR3 unit = right - origin;
    EXPECT_NEAR(D3DXVec3Length(&unit), 2, 1e-5f);

    // Length 0 draws nothing and leaves the world alone.
    d.ClearLog();
    // An empty log means that neither a transform nor a state was sent, so the matrix of the call
    // before is still in place.
    EXPECT_EQ(A()->Render3DBillboardText(9, 9, 9, 1, 1, 0xFFFFFFFF, "AB", 0, 0), 1);
    EXPECT_TRUE(d.log().empty());
}

TEST_F(FontRender, QueuedTextCopiesItsTextAndDrawsWithTheFontOfItsMoment)
{
    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(&dev()));
    dev().set_RenderPipe(pipe);
    const K3Vector3 at{30, 40, 0.5f};
    // A length of 0 and a null text are both answered with success and leave no atom behind, so
    // the pipe is not filled with text that would draw nothing.
    EXPECT_EQ(A()->Pipe2DTextScaled(&dev(), at, 2, 3, 0xFFFF0000, "AB", 0, 0), 1);
    EXPECT_EQ(A()->Pipe3DText(&dev(), K3Matrix4::IDENTITY, 0xFFFF0000, nullptr, -1, 0), 1);
    EXPECT_TRUE(pipe->GetAtoms().empty());

    std::string text = "ABC";
    ASSERT_EQ(A()->Pipe2DTextScaled(&dev(), at, 2, 3, 0xFFFF0000, text.c_str(), -1, 0), 1);
    ASSERT_EQ(pipe->GetAtoms().size(), 1u);
    // The cast holds only because the narrow renderer queued this atom. The wide one's atoms are a
    // type of the same name in another namespace, as used further down.
    auto* atom = static_cast<qfx_singlebyte::K3_TextAtomX*>(pipe->GetAtoms()[0]);
    EXPECT_EQ(atom->m_dwKey, 0x80000007u);
    EXPECT_EQ(std::string(static_cast<const char*>(atom->m_strText)), "ABC");
    EXPECT_EQ(atom->m_bScreen, 1);
    // Screen text has no place in the world, so its distance stays 0.
    EXPECT_EQ(atom->m_fDistance, 0.0f);
    EXPECT_EQ(atom->m_pFont.get(), fontA.get());
    text = "XYZ"; // the atom keeps its own copy

    // Another font now; the atom draws with the one of its moment, which
    // the renderer keeps afterwards.
    REF<k3d::_FontA> other = k3d::_HlpCreateFontA(&dev());
    const LOGFONTA big = FontA(30);
    ASSERT_EQ(other->InitObjects(&big, 0, 256), 1);
    A()->set_Font(other);
    d.ClearLog();
    pipe->SubmitPipeAlpha();
    // Drawing the atom sets its font on the renderer and does not put the other one back. Code
    // that draws directly after the alpha pass has to set its own font.
    EXPECT_EQ(A()->get_Font(), static_cast<qfx_singlebyte::K3_FontX*>(fontA.get()));
    std::vector<Quad> q = OneDraw();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].left, 30.0f);
    EXPECT_EQ(q[0].top, 40.0f);
    // The depth of 0.5 was queued with the position and gives 1 - 0.5.
    EXPECT_EQ(q[0].rhw, 0.5f);
    EXPECT_EQ(q[0].bottom - q[0].top, 3 * float(fontA->get_CellHeight()));
    EXPECT_EQ(q[0].right - q[0].left, 2 * Advance(*fontA, "A"));
    EXPECT_EQ(dev().get_Texture(0), static_cast<VIUnknown*>(fontA->GetTexture()));

    // The wide renderer's atoms copy UTF-16, up to the length given.
    ASSERT_EQ(W()->Pipe2DTextScaled(&dev(), at, 1, 1, 0xFFFFFFFF, u"国AB", 2, 0), 1);
    // Two atoms, not one: submitting the alpha pass draws the queue but does not empty it. The
    // first atom stays until Reset.
    ASSERT_EQ(pipe->GetAtoms().size(), 2u);
    auto* wide = static_cast<qfx_unicode::K3_TextAtomX*>(pipe->GetAtoms()[1]);
    // The text has three characters and the length of 2 keeps the first two.
    EXPECT_EQ(wide->m_strText.GetLength(), 2);
    EXPECT_EQ(static_cast<const char16_t*>(wide->m_strText)[0], u'国');

    // The atoms keep renderer and font alive; the pipe's reset lets go.
    pipe->Reset();
    dev().set_RenderPipe(nullptr);
}

TEST_F(FontRender, QueuedWorldTextSortsByDistanceInTheAlphaPassAfterTheOpaqueAtoms)
{
    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(&dev()));
    dev().set_RenderPipe(pipe);
    REF<k3d::_Camera> camera = k3d::_HlpCreateCamera(&dev());
    // The eye is at z = -10 and looks along +z, so the text at z = -5 is 5 away and the one at z =
    // 20 is 30 away. The distances are taken when the text is queued, so the camera must be set on
    // the device first.
    camera->SetPosLookAtUp({0, 0, -10}, {0, 0, 0}, {0, 1, 0}, 1);
    dev().set_Camera(camera);

    D3DXMATRIX nearWorld, farWorld;
    D3DXMatrixTranslation(&nearWorld, 0, 0, -5);
    D3DXMatrixTranslation(&farWorld, 0, 0, 20);
    std::vector<std::string> log;
    ASSERT_EQ(A()->Pipe3DText(&dev(), K3Matrix4(nearWorld), 0xFFFFFFFF, "N", -1, 0), 1);
    // Queued between the two texts, so that finding it in front later proves that the sort moved
    // it.
    pipe->Add(new OpaqueAtom(&log));
    ASSERT_EQ(A()->Pipe3DBillboardText(&dev(), K3Vector3{0, 0, 20}, 1, 1, 0xFFFFFFFF, "F", -1, 0), 1);
    ASSERT_EQ(pipe->GetAtoms().size(), 3u);
    EXPECT_FLOAT_EQ(pipe->GetAtoms()[0]->m_fDistance, 5.0f);
    EXPECT_FLOAT_EQ(pipe->GetAtoms()[2]->m_fDistance, 30.0f);
    // The billboard's matrix: the camera's frame at the point.
    auto* billboard = static_cast<qfx_singlebyte::K3_TextAtomX*>(pipe->GetAtoms()[2]);
    EXPECT_EQ(billboard->m_bScreen, 0);
    EXPECT_FLOAT_EQ(billboard->m_Matrix._43, 20.0f);
    // The billboard takes its axes from the camera's inverse view. With both scales at 1 they can
    // be compared directly.
    EXPECT_NEAR(billboard->m_Matrix._11, camera->m_matInvView._11, 1e-6f);
    EXPECT_NEAR(billboard->m_Matrix._33, camera->m_matInvView._33, 1e-6f);

    pipe->SortPipe();
    EXPECT_EQ(pipe->GetAtoms()[0]->m_dwKey, 7u);
    d.ClearLog();
    pipe->SubmitPipeNoAlpha();
    EXPECT_EQ(log, std::vector<std::string>{"opaque"});
    EXPECT_TRUE(Draws(D3D9_CALL_DRAW_UP).empty());

    // Far to near, each with its own world matrix.
    pipe->SubmitPipeAlpha();
    // The z of each world matrix, in the order sent, tells which text was drawn first. N was
    // queued before F but lies nearer, so 20 has to come before -5: blended text must be drawn
    // over what is behind it.
    std::vector<float> depths;
    for (const D3D9NullCall& c : d.log())
        if (c.kind == D3D9_CALL_SET_TRANSFORM && c.type == D3DTS_WORLD)
            depths.push_back(c.matrix._43);
    EXPECT_EQ(depths, (std::vector<float>{20.0f, -5.0f}));
    EXPECT_EQ(Draws(D3D9_CALL_DRAW_UP).size(), 2u);

    // With the 3D-text switch off, the queued world text draws nothing.
    getK3DCoreConfig()->dbgShow3DText = false;
    d.ClearLog();
    // The atoms are still queued from the pass above. The switch is looked at when they are drawn,
    // so text queued while it was on is silenced too.
    pipe->SubmitPipeAlpha();
    EXPECT_TRUE(Draws(D3D9_CALL_DRAW_UP).empty());

    pipe->Reset();
    dev().set_RenderPipe(nullptr);
    dev().set_Camera(nullptr);
}

TEST_F(FontRender, WithoutAPipeOrAnAtomNothingIsQueuedAndTheCallSucceeds)
{
    k3dtest::TraceCapture trace;
    // With no pipe on the device there is nowhere to queue, and the call still answers 1.
    EXPECT_EQ(A()->Pipe3DText(&dev(), K3Matrix4::IDENTITY, 0xFFFFFFFF, "A", -1, 0), 1);

    REF<k3d::_RenderPipe> pipe(new k3d::_RenderPipe(&dev()));
    dev().set_RenderPipe(pipe);
    // Every free block taken, and no memory for another chunk.
    k3d::_FixedSizePool& pool = qfx_singlebyte::K3_TextAtomX::s_Pool;
    k3d::_SetEngineAllocFaults(0, 1000000);
    std::vector<void*> taken;
    // Takes blocks until the pool has none left. The loop ends only because the allocation fault
    // keeps the pool from growing; without it each empty pool would fetch another chunk.
    while (void* block = k3d::_FixedSizePoolAlloc(&pool, sizeof(qfx_singlebyte::K3_TextAtomX)))
        taken.push_back(block);
    EXPECT_EQ(A()->Pipe2DTextScaled(&dev(), K3Vector3{0, 0, 0}, 1, 1, 0xFFFFFFFF, "A", -1, 0), 1);
    k3d::_SetEngineAllocFaults(0, 0);
    EXPECT_TRUE(pipe->GetAtoms().empty());
    // The pool is static and shared with the text atoms of later tests, so the blocks go back to
    // it.
    for (void* block : taken)
        k3d::_FixedSizePoolFree(&pool, block);
    // The result is 1 even when the text was dropped for want of memory, so the trace is the place
    // where the loss shows.
    EXPECT_NE(trace.Text().find("text atom"), std::string::npos) << trace.Text();
    // Memory again: queued.
    EXPECT_EQ(A()->Pipe2DTextScaled(&dev(), K3Vector3{0, 0, 0}, 1, 1, 0xFFFFFFFF, "A", -1, 0), 1);
    EXPECT_EQ(pipe->GetAtoms().size(), 1u);
    pipe->Reset();
    dev().set_RenderPipe(nullptr);
}

TEST(FixedSizePool, The257thBlockTakesASecondChunkAndFreedBlocksStayInThePool)
{
    k3d::_FixedSizePool pool;
    // The counter takes no pool and so also covers chunks of other pools. Differences from this
    // value are compared, never the count itself.
    const size_t before = k3d::_FixedSizePoolChunks();
    std::vector<void*> blocks;
    // Exactly one chunk's worth. A size of 42 is no multiple of the usual alignment, so the pool
    // has to round the blocks up to keep them aligned.
    for (int i = 0; i < 256; ++i)
        blocks.push_back(k3d::_FixedSizePoolAlloc(&pool, 42));
    EXPECT_EQ(k3d::_FixedSizePoolChunks(), before + 1);
    blocks.push_back(k3d::_FixedSizePoolAlloc(&pool, 42));
    EXPECT_EQ(k3d::_FixedSizePoolChunks(), before + 2);
    // Distinct, aligned, and as large as asked: writing one touches no
    // other.
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());
    for (void* b : blocks)
    {
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t), 0u);
        // Fills each block to the full size asked for, so the frees and allocations below would
        // suffer if the pool kept its own data inside a block while it is handed out.
        std::memset(b, 0xAB, 42);
    }
    for (size_t i = 1; i < blocks.size(); ++i)
        EXPECT_GE(static_cast<char*>(blocks[i]) - static_cast<char*>(blocks[i - 1]), 42);
    for (void* b : blocks)
        k3d::_FixedSizePoolFree(&pool, b);
    k3d::_FixedSizePoolFree(&pool, nullptr);
    // All 257 blocks were given back and the same number is asked for again, so the two chunks
    // suffice. A count that grew would mean that freed blocks were lost.
    for (int i = 0; i < 257; ++i)
        EXPECT_NE(k3d::_FixedSizePoolAlloc(&pool, 42), nullptr);
    EXPECT_EQ(k3d::_FixedSizePoolChunks(), before + 2);
}

TEST(FixedSizePool, PoolsGrowAndServeOnSeveralThreadsAtOnceWithoutLosingABlock)
{
    // Four threads share one pool and each grows a pool of its own at the
    // same time: every block handed out is distinct while held, and every
    // chunk taken stays on the chain.
    k3d::_FixedSizePool shared;
    k3d::_FixedSizePool own[4];
    const size_t before = k3d::_FixedSizePoolChunks();
    // Sized before the threads start and not resized while they run. Each thread touches just its
    // own entry, so the lists need no lock.
    std::vector<std::vector<void*>> held(4);
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it while the threads run; the rest is
    // captured by reference and outlives the threads, which are joined below.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(
            [&, t]
            {
                // Each round takes 100 blocks, marks them and gives them back, so blocks keep
                // moving between the threads.
                for (int round = 0; round < 20; ++round)
                {
                    for (int i = 0; i < 100; ++i)
                    {
                        auto* block = static_cast<int*>(k3d::_FixedSizePoolAlloc(&shared, 24));
                        *block = t;
                        held[size_t(t)].push_back(block);
                    }
                    for (void* block : held[size_t(t)])
                    {
                        // The mark is read back after the thread has taken its 100. Had another
                        // thread been given the same block meanwhile, its number could stand here
                        // instead.
                        EXPECT_EQ(*static_cast<int*>(block), t);
                        k3d::_FixedSizePoolFree(&shared, block);
                    }
                    held[size_t(t)].clear();
                }
                // 300 blocks are one chunk of 256 and 44 of a second. They are not freed, so the
                // check at the end still finds them in held.
                for (int i = 0; i < 300; ++i)
                    held[size_t(t)].push_back(k3d::_FixedSizePoolAlloc(&own[t], 16));
            });
    for (std::thread& t : threads)
        t.join();
    // Each own pool took two chunks; the shared one at most four.
    const size_t grown = k3d::_FixedSizePoolChunks() - before;
    // Four own pools with two chunks each make 8, and the shared pool needs at least one more, so
    // 9 is the least and 12 the most. The shared pool has at most 4 x 100 blocks out at a time,
    // which two chunks could hold; the limit leaves room for threads that grow it at the same
    // moment.
    EXPECT_GE(grown, 4u * 2 + 1);
    EXPECT_LE(grown, 4u * 2 + 4);
    // The shared blocks were cleared from held after each round, so these are the 1200 blocks of
    // the own pools, and none may appear twice even across pools.
    std::vector<void*> all;
    for (const std::vector<void*>& h : held)
        all.insert(all.end(), h.begin(), h.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

TEST(FontRenderDevice, TheDeviceMakesRestoresAndReleasesBothRenderers)
{
    BuiltDevice d;
    ASSERT_TRUE(d.built);
    k3d::_Device& dev = d.device();
    // REF takes over a raw pointer without counting it, as it does with the pipes made by new
    // above. This renderer belongs to the device, so a reference is added for the REF to give up
    // at the end.
    REF<k3d::_FontRenderA> a(dev.GetFontRenderA());
    a->AddRef();
    ASSERT_NE(a.get(), nullptr);
    ASSERT_NE(dev.GetFontRenderW(), nullptr);
    EXPECT_EQ(a->GetDevice(), &dev);
    EXPECT_NE(a->GetVertexBuffer(), nullptr);
    EXPECT_NE(dev.GetFontRenderW()->GetVertexBuffer(), nullptr);
    void* self = nullptr;
    // A successful query adds a reference, which the Release below pays back. The same is done for
    // the wide renderer through the pointer it returned.
    EXPECT_EQ(a->QueryInterface(k3d::IID_FontRenderA, &self), 1);
    EXPECT_EQ(self, static_cast<void*>(a.get()));
    a->Release();
    self = nullptr;
    EXPECT_EQ(dev.GetFontRenderW()->QueryInterface(k3d::IID_FontRenderW, &self), 1);
    static_cast<k3d::_FontRenderW*>(self)->Release();
    // The defaults.
    float l, t, r, b;
    a->get_ClipRect(&l, &t, &r, &b);
    EXPECT_EQ(l, FLT_MIN);
    EXPECT_EQ(t, FLT_MIN);
    EXPECT_EQ(r, FLT_MAX);
    EXPECT_EQ(b, FLT_MAX);
    // The text entry points can be replaced through pointers in the renderer; a new renderer has
    // the library's own function there.
    EXPECT_EQ(a->m_pfnDrawText, &k3d::_HlpDrawText<char>);

    // Lost: no buffer, nothing drawn; reset: a buffer again.
    dev.InvalidateObjects();
    EXPECT_EQ(a->GetVertexBuffer(), nullptr);
    REF<k3d::_FontA> font = k3d::_HlpCreateFontA(&dev);
    const LOGFONTA lf = FontA(16);
    font->InitObjects(&lf, 0, 64);
    a->set_Font(font);
    // The font is set, so the 0 comes from the missing vertex buffer and not from a missing font.
    EXPECT_EQ(a->RenderTextScaled(0, 0, 0, 1, 1, 0xFFFFFFFF, "A", -1, 0), 0);
    ASSERT_EQ(dev.RestoreObjects(), 1);
    EXPECT_NE(a->GetVertexBuffer(), nullptr);
    ASSERT_EQ(dev.BeginDraw(), D3D_OK);
    d.ClearLog();
    // Called through the pointer, the function gets the renderer as its first argument.
    EXPECT_EQ(a->m_pfnDrawTextScaled(a, 0, 0, 1, 1, 0xFFFFFFFF, "A", -1, 0), 1);
    dev.EndDraw();

    // The device's clean-up lets go of both; the one still held here has
    // left the chain.
    dev.FinalCleanup();
    // After the clean-up the device hands out no renderer, so pointers fetched from it earlier
    // must not be used unless a reference was taken, as a does here.
    EXPECT_EQ(dev.GetFontRenderA(), nullptr);
    EXPECT_EQ(dev.GetFontRenderW(), nullptr);
    // The renderer outlives the clean-up through the reference held here. Its device pointer is
    // cleared so that it does not point to a device that may go first, and it has let go of its
    // buffer and font.
    EXPECT_EQ(a->GetDevice(), nullptr);
    EXPECT_EQ(a->GetVertexBuffer(), nullptr);
    EXPECT_EQ(a->get_Font(), nullptr);
}
