#pragma once
// UI geometry: every drawn rectangle of an image (or of a plain colour)
// becomes one quad of six vertices, two triangles, handed to the device as
// it stands. The first 44 bytes of a vertex are what the device reads
// (pre-transformed position with rhw, diffuse colour, three pairs of texture
// coordinates); the 2D transform rides along on the CPU side, so arrays of
// vertices go to the device with a stride of 80 bytes.
#include <cstddef>
#include <cstdint>

#include "wintypes.h"

struct UIVertex;

// A 3 x 3 matrix of 2D transforms: row-major m[0] .. m[8], applied to row
// vectors, so m[6] and m[7] are the translation. A new one is the identity.
struct Matrix3
{
    float m[9];

    Matrix3() : m{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
    Matrix3(const Matrix3& other) = default;
    Matrix3& operator=(const Matrix3& other) = default;

    // Sets the upper-left 2 x 2 block (m[0], m[1]; m[3], m[4]).
    void Set(float a, float b, float c, float d);
    // Exactly the identity, entry by entry.
    bool IsIdentity() const;

    // [cos a, -sin a, 0; sin a, cos a, 0; 0, 0, 1].
    static Matrix3 Rotation(float a);
    // M = M x Rotation(a).
    static void Rotate(Matrix3& M, float a);
    // m[6] += tx, m[7] += ty.
    static void Translate(Matrix3& M, float tx, float ty);
    // Every entry times s.
    static void Scale(Matrix3& M, float s);
    // M = M x N.
    static void Multiply(Matrix3& M, const Matrix3& N);
    // (x, y, rhw) of the vertex = (x, y, rhw) x M; z stays.
    static void TransformPoint(const Matrix3& M, UIVertex& vertex);
    // Single-precision sine and cosine of the rotations.
    static float Sin(float a);
    static float Cos(float a);
};

// One vertex: 80 bytes.
struct UIVertex
{
    float x;        // screen pixels
    float y;        // screen pixels, down
    float z;        // depth; -1 marks a quad clipped away
    float rhw;      // 1 when built
    uint32_t color; // 0xAARRGGBB
    float u;        // across the image, 0 left edge .. 1 right edge
    float v;        // down the image, 0 top .. 1 bottom
    // The image's cell in its texture page, as fractions of the page.
    float cellLeft;
    float cellTop;
    float cellRight;
    float cellBottom;
    Matrix3 transform;
};

// Vertex 0 bottom-left, 1 top-left, 2 top-right, 5 bottom-right; 3 is a
// copy of 0 and 4 of 2, giving the triangles (0, 1, 2) and (3, 4, 5).
struct UIQuad
{
    UIVertex v[6];
};

constexpr size_t kUIVertexDeviceSize = 44;
constexpr size_t kUIVertexStride = 80;
constexpr uint32_t kUIVertexFVF = 0x344;

static_assert(sizeof(Matrix3) == 36);
static_assert(sizeof(UIVertex) == kUIVertexStride);
static_assert(sizeof(UIQuad) == 6 * kUIVertexStride);
static_assert(offsetof(UIVertex, x) == 0 && offsetof(UIVertex, y) == 4 && offsetof(UIVertex, z) == 8);
static_assert(offsetof(UIVertex, rhw) == 12 && offsetof(UIVertex, color) == 16);
static_assert(offsetof(UIVertex, u) == 20 && offsetof(UIVertex, v) == 24);
static_assert(offsetof(UIVertex, cellLeft) == 28 && offsetof(UIVertex, cellTop) == 32);
static_assert(offsetof(UIVertex, cellRight) == 36 && offsetof(UIVertex, cellBottom) == 40);
static_assert(offsetof(UIVertex, transform) == kUIVertexDeviceSize);

// x, y: position (before the half-pixel shift). w, h: destination size; w =
// -1, or h = -1 with a source of under two texels, takes the source size.
// srcW, srcH: size of the drawn part; imgW, imgH: the image's size; pageW,
// pageH: its texture page's size; cellX, cellY: its cell in the page; srcX,
// srcY: the drawn part's offset in the image. opacity becomes the alpha byte
// of colour. transform, when given, is copied into every vertex; otherwise
// the vertices keep the one they hold.
void BuildImageQuad(float x, float y, int w, int h, int srcW, int srcH, int imgW, int imgH, int pageW,
                    int pageH, float cellX, float cellY, float srcX, float srcY, float opacity, UIQuad* quad,
                    float z, const Matrix3* transform, uint32_t colour);

// Clips an axis-aligned quad to an integer rectangle. A quad wholly outside
// collapses to (0, 0) with z -1; otherwise its edges move in and u, v follow.
void ClipQuad(const RECT& clip, UIQuad* quad);

// Applies M to the corners of each quad; nothing when M is exactly the
// identity.
void TransformQuads(int count, UIQuad* quads, const Matrix3& M);
