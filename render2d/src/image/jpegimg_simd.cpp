// The SIMD routines of the decoder (SSE2): a fast integer inverse DCT of the
// AAN kind on eight 16-bit lanes, and the 4:2:0 colour conversion. The
// inverse DCT agrees with the portable one to within a few units; the
// converter gives exactly the portable converter's pixels.
#include "jpegimg_internal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace jpegimg
{
#if defined(__SSE2__)

bool simdBuilt()
{
    return true;
}

namespace
{
// Prescale factors a(u) * a(v) in units of 2^-14, a(0) = 1 and
// a(k) = sqrt(2) * cos(k * pi / 16). Symmetric, so the coefficients'
// transposed order needs no table of its own.
constexpr double kA[8] = {1.0, 1.3870398453221475, 1.3065629648763766, 1.1758756024193588,
                          1.0, 0.7856949583871022, 0.5411961001461970, 0.2758993792829431};

struct Prescale
{
    alignas(16) int16_t m[64];
    Prescale()
    {
        for (int u = 0; u < 8; ++u)
            for (int v = 0; v < 8; ++v)
                m[8 * u + v] = int16_t(kA[u] * kA[v] * 16384.0 + 0.5);
    }
};
const Prescale kPrescale;

// Products with the AAN constants: an integer part plus a mulhi fraction.
inline __m128i mul1414(__m128i a)
{
    return _mm_adds_epi16(a, _mm_mulhi_epi16(a, _mm_set1_epi16(27146)));
}
inline __m128i mul1847(__m128i a)
{
    return _mm_subs_epi16(_mm_adds_epi16(a, a), _mm_mulhi_epi16(a, _mm_set1_epi16(9977)));
}
inline __m128i mul1082(__m128i a)
{
    return _mm_adds_epi16(a, _mm_mulhi_epi16(a, _mm_set1_epi16(5400)));
}
inline __m128i mul2613(__m128i a)
{
    return _mm_subs_epi16(_mm_adds_epi16(_mm_adds_epi16(a, a), a), _mm_mulhi_epi16(a, _mm_set1_epi16(25354)));
}

// One 8-point AAN inverse DCT across eight registers (lanes independent).
inline void aan(__m128i* x)
{
    // Even part.
    __m128i t10 = _mm_adds_epi16(x[0], x[4]);
    __m128i t11 = _mm_subs_epi16(x[0], x[4]);
    __m128i t13 = _mm_adds_epi16(x[2], x[6]);
    __m128i t12 = _mm_subs_epi16(mul1414(_mm_subs_epi16(x[2], x[6])), t13);
    const __m128i e0 = _mm_adds_epi16(t10, t13);
    const __m128i e3 = _mm_subs_epi16(t10, t13);
    const __m128i e1 = _mm_adds_epi16(t11, t12);
    const __m128i e2 = _mm_subs_epi16(t11, t12);
    // Odd part.
    const __m128i z13 = _mm_adds_epi16(x[5], x[3]);
    const __m128i z10 = _mm_subs_epi16(x[5], x[3]);
    const __m128i z11 = _mm_adds_epi16(x[1], x[7]);
    const __m128i z12 = _mm_subs_epi16(x[1], x[7]);
    const __m128i o7 = _mm_adds_epi16(z11, z13);
    t11 = mul1414(_mm_subs_epi16(z11, z13));
    const __m128i z5 = mul1847(_mm_adds_epi16(z10, z12));
    t10 = _mm_subs_epi16(mul1082(z12), z5);
    t12 = _mm_subs_epi16(z5, mul2613(z10));
    const __m128i o6 = _mm_subs_epi16(t12, o7);
    const __m128i o5 = _mm_subs_epi16(t11, o6);
    const __m128i o4 = _mm_adds_epi16(t10, o5);
    x[0] = _mm_adds_epi16(e0, o7);
    x[7] = _mm_subs_epi16(e0, o7);
    x[1] = _mm_adds_epi16(e1, o6);
    x[6] = _mm_subs_epi16(e1, o6);
    x[2] = _mm_adds_epi16(e2, o5);
    x[5] = _mm_subs_epi16(e2, o5);
    x[4] = _mm_adds_epi16(e3, o4);
    x[3] = _mm_subs_epi16(e3, o4);
}

inline void transpose8(__m128i* r)
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}
} // namespace

// The coefficients carry the factor 16 of the quantisation tables; the
// prescale keeps a quarter of that, so both passes work on 4 * F * a(u) * a(v)
// and the result is 32 times the sample.
void idct_simd(int16_t* block)
{
    auto* p = reinterpret_cast<__m128i*>(block);
    __m128i r[8];
    // Register u holds horizontal frequency u, lanes the vertical frequencies.
    for (int u = 0; u < 8; ++u)
        r[u] = _mm_mulhi_epi16(_mm_load_si128(p + u),
                               _mm_load_si128(reinterpret_cast<const __m128i*>(kPrescale.m) + u));
    aan(r); // register x: column x, lanes the vertical frequencies
    transpose8(r);
    aan(r); // register y: row y, lanes the columns
    const __m128i round = _mm_set1_epi16(16);
    for (int y = 0; y < 8; ++y)
        r[y] = _mm_srai_epi16(_mm_adds_epi16(r[y], round), 5);
    _mm_store_si128(p + 0, _mm_packs_epi16(r[0], r[1]));
    _mm_store_si128(p + 1, _mm_packs_epi16(r[2], r[3]));
    _mm_store_si128(p + 2, _mm_packs_epi16(r[4], r[5]));
    _mm_store_si128(p + 3, _mm_packs_epi16(r[6], r[7]));
}

void convert420_simd(const Setup& s, const int8_t* const luma[4], const int8_t* cb, const int8_t* cr,
                     uint8_t* dst, ptrdiff_t pitch)
{
    // The chroma terms of all 64 samples first, by table.
    alignas(16) int16_t rt[64], gt[64], bt[64];
    for (int i = 0; i < 64; ++i)
    {
        const uint8_t ib = uint8_t(cb[i]), ir = uint8_t(cr[i]);
        rt[i] = s.crRed[ir];
        gt[i] = int8_t(s.cbGreen[ib] + s.crGreen[ir]);
        bt[i] = s.cbBlue[ib];
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_set1_epi16(127);
    const __m128i bias = _mm_set1_epi16(128);
    const int rshift = s.rgb555 ? 10 : 11;
    const int gdrop = s.rgb555 ? 2 : 1;
    for (int y = 0; y < 16; ++y, dst += pitch)
    {
        const int c = (y >> 1) * 8;
        const __m128i r8 = _mm_load_si128(reinterpret_cast<const __m128i*>(rt + c));
        const __m128i g8 = _mm_load_si128(reinterpret_cast<const __m128i*>(gt + c));
        const __m128i b8 = _mm_load_si128(reinterpret_cast<const __m128i*>(bt + c));
        for (int half = 0; half < 2; ++half)
        {
            // Each chroma sample covers two pixels of the row.
            const __m128i rr = half ? _mm_unpackhi_epi16(r8, r8) : _mm_unpacklo_epi16(r8, r8);
            const __m128i gg = half ? _mm_unpackhi_epi16(g8, g8) : _mm_unpacklo_epi16(g8, g8);
            const __m128i bb = half ? _mm_unpackhi_epi16(b8, b8) : _mm_unpacklo_epi16(b8, b8);
            const int8_t* l = luma[(y >= 8) * 2 + half] + (y & 7) * 8;
            const __m128i l8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(l));
            const __m128i ly = _mm_srai_epi16(_mm_unpacklo_epi8(l8, l8), 8); // sign-extended
            const __m128i y2 = _mm_srai_epi16(_mm_add_epi16(ly, bias), 1);
            const __m128i r = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(y2, rr), zero), top);
            const __m128i g = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(y2, gg), zero), top);
            const __m128i b = _mm_min_epi16(_mm_max_epi16(_mm_add_epi16(y2, bb), zero), top);
            const __m128i px =
                _mm_or_si128(_mm_or_si128(_mm_sll_epi16(_mm_srli_epi16(r, 2), _mm_cvtsi32_si128(rshift)),
                                          _mm_slli_epi16(_mm_srl_epi16(g, _mm_cvtsi32_si128(gdrop)), 5)),
                             _mm_srli_epi16(b, 2));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst) + half, px);
        }
    }
}

#else

bool simdBuilt()
{
    return false;
}
void idct_simd(int16_t* block)
{
    idct_portable(block);
}
void convert420_simd(const Setup& s, const int8_t* const luma[4], const int8_t* cb, const int8_t* cr,
                     uint8_t* dst, ptrdiff_t pitch)
{
    convert420_portable(s, luma, cb, cr, dst, pitch);
}

#endif
} // namespace jpegimg
