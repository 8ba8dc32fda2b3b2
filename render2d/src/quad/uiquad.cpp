// UI quads: building, clipping and transforming the six-vertex records.
#include "uiquad.h"

#include <algorithm>
#include <cmath>

namespace
{
// A zero span (an empty image, page or quad edge) gives 0 rather than an
// infinity or NaN that the device would draw as garbage.
float ratio(float num, float den)
{
    return den != 0.0f ? num / den : 0.0f;
}

// trunc(opacity x 255) as the alpha byte; out-of-range factors (an alpha
// scaled a hair above 1, or below 0) saturate instead of wrapping.
uint32_t alphaByte(float opacity)
{
    double a = std::trunc(static_cast<double>(opacity) * 255.0);
    // Written as a negated test so that NaN also gives 0. An opacity of 0.5 becomes 127.5 and is
    // truncated to 127.
    if (!(a > 0.0))
        return 0;
    return a >= 255.0 ? 255u : static_cast<uint32_t>(a);
}

// Only position and texture coordinates change; depth, colour and cell bounds stay, which ClipQuad
// depends on.
void setCorner(UIVertex& v, float x, float y, float u, float tv)
{
    v.x = x;
    v.y = y;
    v.u = u;
    v.v = tv;
}

// The six vertices form two triangles sharing a diagonal, so 3 repeats 0 and 4 repeats 2. Whole
// vertices are copied, not just positions.
void copyCorners(UIQuad* quad)
{
    quad->v[3] = quad->v[0];
    quad->v[4] = quad->v[2];
}
} // namespace

// Fills the upper-left 2 x 2 part and leaves the other five entries as they were.
void Matrix3::Set(float a, float b, float c, float d)
{
    m[0] = a;
    m[1] = b;
    m[3] = c;
    m[4] = d;
}

// The comparison is exact; a matrix that is off by rounding counts as a real transform.
bool Matrix3::IsIdentity() const
{
    static const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        if (m[i] != identity[i])
            return false;
    return true;
}

float Matrix3::Sin(float a)
{
    return std::sin(a);
}

float Matrix3::Cos(float a)
{
    return std::cos(a);
}

// Points are row vectors here, so x' = x cos a + y sin a and y' = y cos a - x sin a. A quarter
// turn takes (1, 0) to (0, -1).
Matrix3 Matrix3::Rotation(float a)
{
    Matrix3 r;
    const float c = Cos(a);
    const float s = Sin(a);
    r.Set(c, -s, s, c);
    return r;
}

// The rotation is multiplied on the right, so it acts after M and also turns M's translation about
// the origin.
void Matrix3::Rotate(Matrix3& M, float a)
{
    Multiply(M, Rotation(a));
}

void Matrix3::Translate(Matrix3& M, float tx, float ty)
{
    M.m[6] += tx;
    M.m[7] += ty;
}

// All nine entries are scaled, so the translation and m[8] change too.
void Matrix3::Scale(Matrix3& M, float s)
{
    for (float& e : M.m)
        e *= s;
}

void Matrix3::Multiply(Matrix3& M, const Matrix3& N)
{
    // The product is built aside because M is both an operand and the result.
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r * 3 + c] =
                M.m[r * 3] * N.m[c] + M.m[r * 3 + 1] * N.m[3 + c] + M.m[r * 3 + 2] * N.m[6 + c];
    M = out;
}

void Matrix3::TransformPoint(const Matrix3& M, UIVertex& vertex)
{
    // The old values are saved first, since each output needs all three.
    const float x = vertex.x;
    const float y = vertex.y;
    const float w = vertex.rhw;
    vertex.x = x * M.m[0] + y * M.m[3] + w * M.m[6];
    vertex.y = x * M.m[1] + y * M.m[4] + w * M.m[7];
    vertex.rhw = x * M.m[2] + y * M.m[5] + w * M.m[8];
}

void BuildImageQuad(float x, float y, int w, int h, int srcW, int srcH, int imgW, int imgH, int pageW,
                    int pageH, float cellX, float cellY, float srcX, float srcY, float opacity, UIQuad* quad,
                    float z, const Matrix3* transform, uint32_t colour)
{
    if (!quad)
        return;
    // The area is widened to 64 bits before multiplying, so large sizes do not overflow.
    const int64_t sourceArea = static_cast<int64_t>(srcW) * srcH;
    // A width of -1 selects the source size for both sides, whatever h says.
    const bool sourceSize = w == -1 || (h == -1 && sourceArea < 2);
    const float W = static_cast<float>(sourceSize ? srcW : w);
    const float H = static_cast<float>(sourceSize ? srcH : h);

    // A source of under two texels stretched over more than a pixel takes
    // the whole image, so a 1 x 1 colour fills the quad evenly.
    float uLeft = 0.0f, uRight = 1.0f, vTop = 0.0f, vBottom = 1.0f;
    if (static_cast<int64_t>(w) * h <= 1 || sourceArea >= 2)
    {
        // Texture coordinates are fractions of the image: srcX 16 and srcW 32 in an image 64 wide
        // give 0.25 to 0.75.
        uLeft = ratio(srcX, static_cast<float>(imgW));
        uRight = ratio(srcX + static_cast<float>(srcW), static_cast<float>(imgW));
        vTop = ratio(srcY, static_cast<float>(imgH));
        vBottom = ratio(srcY + static_cast<float>(srcH), static_cast<float>(imgH));
    }

    // The cell is the image's place as fractions of its page: an image 64 wide at cellX 64 on a
    // page of 256 spans 0.25 to 0.5.
    const float cellLeft = ratio(cellX, static_cast<float>(pageW));
    const float cellTop = ratio(cellY, static_cast<float>(pageH));
    const float cellRight = ratio(static_cast<float>(imgW) + cellX, static_cast<float>(pageW));
    const float cellBottom = ratio(static_cast<float>(imgH) + cellY, static_cast<float>(pageH));
    // The alpha byte of colour is discarded; opacity alone sets it.
    const uint32_t color = (colour & 0x00FFFFFFu) | (alphaByte(opacity) << 24);

    // Texel centres fall on pixel centres half a pixel up and left.
    const float left = x - 0.5f;
    const float top = y - 0.5f;
    const float right = x + W - 0.5f;
    const float bottom = y + H - 0.5f;
    UIVertex* v = quad->v;
    // Order is bottom-left, top-left, top-right, then bottom-left, top-right, bottom-right.
    // ClipQuad and TransformQuads rely on these positions.
    setCorner(v[0], left, bottom, uLeft, vBottom);
    setCorner(v[1], left, top, uLeft, vTop);
    setCorner(v[2], right, top, uRight, vTop);
    setCorner(v[3], left, bottom, uLeft, vBottom);
    setCorner(v[4], right, top, uRight, vTop);
    setCorner(v[5], right, bottom, uRight, vBottom);
    // Field by field, so that without a transform every vertex keeps its own.
    for (int i = 0; i < 6; ++i)
    {
        v[i].z = z;
        v[i].rhw = 1.0f;
        v[i].color = color;
        v[i].cellLeft = cellLeft;
        v[i].cellTop = cellTop;
        v[i].cellRight = cellRight;
        v[i].cellBottom = cellBottom;
        if (transform)
            v[i].transform = *transform;
    }
}

// Edges are read from corners 0, 1 and 2 alone, so the quad must still be axis-aligned, as
// BuildImageQuad leaves it; clip before transforming.
void ClipQuad(const RECT& clip, UIQuad* quad)
{
    if (!quad)
        return;
    UIVertex* q = quad->v;
    const float L = static_cast<float>(clip.left) - 0.5f;
    const float T = static_cast<float>(clip.top) - 0.5f;
    const float R = static_cast<float>(clip.right) - 0.5f;
    const float B = static_cast<float>(clip.bottom) - 0.5f;

    // A quad wholly outside is not removed from the array but collapsed: six equal vertices cover
    // no area.
    if (R <= q[0].x || q[0].y < T || B <= q[2].y || q[2].x < L)
    {
        q[0].x = 0.0f;
        q[0].y = 0.0f;
        q[0].z = -1.0f;
        for (int i = 1; i < 6; ++i)
            q[i] = q[0];
        return;
    }

    // Texture change per pixel; a quad without width or height gets 0 from ratio.
    const float du = ratio(q[2].u - q[1].u, q[2].x - q[1].x);
    const float dv = ratio(q[0].v - q[1].v, q[0].y - q[1].y);
    // The right and bottom limits lie one pixel inside the rectangle.
    const float left = std::max(q[0].x, L);
    const float bottom = std::min(q[0].y, B - 1.0f);
    const float right = std::min(q[2].x, R - 1.0f);
    const float top = std::max(q[2].y, T);

    const float xa = q[1].x, ya = q[1].y, ua = q[1].u, va = q[1].v;
    // Cutting moves the texture edge in proportion: 16 pixels off the left of a quad 64 wide with
    // u from 0 to 1 gives 0.25.
    const float uLeft = ua + du * (left - xa);
    const float uRight = ua + du * (right - xa);
    const float vBottom = va + dv * (bottom - ya);
    const float vTop = va + dv * (top - ya);

    setCorner(q[0], left, bottom, uLeft, vBottom);
    setCorner(q[1], left, top, uLeft, vTop);
    setCorner(q[2], right, top, uRight, vTop);
    setCorner(q[5], right, bottom, uRight, vBottom);
    copyCorners(quad);
}

// Transforms the four distinct corners once each and copies the shared two, so both triangles meet
// exactly along the diagonal.
void TransformQuads(int count, UIQuad* quads, const Matrix3& M)
{
    if (!quads || M.IsIdentity())
        return;
    for (int i = 0; i < count; ++i)
    {
        UIVertex* v = quads[i].v;
        Matrix3::TransformPoint(M, v[0]);
        Matrix3::TransformPoint(M, v[1]);
        Matrix3::TransformPoint(M, v[2]);
        Matrix3::TransformPoint(M, v[5]);
        copyCorners(&quads[i]);
    }
}
