// Scaling is separable: one axis at a time, each destination texel a
// weighted sum of the source texels its span covers (the box filter; a
// span narrower than a texel, when enlarging, weights its one or two
// neighbours by overlap).
#include "texscale.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace d3dx_tex
{
namespace
{
// Keeps the low byte, which holds the filter's kind, so flags in the higher bits do not affect the
// choice.
constexpr DWORD kFilterMask = 0xFF;

// The source texels one destination texel draws on along an axis: weights[k] belongs to source
// texel first + k.
struct Tap
{
    UINT first = 0;
    std::vector<float> weights;
};

// For each of `to` destination texels, the source texels of `from` it
// covers and their weights (summing to 1).
std::vector<Tap> BoxTaps(UINT from, UINT to)
{
    std::vector<Tap> taps(to);
    const double scale = double(from) / to;
    for (UINT i = 0; i < to; ++i)
    {
        // Shrinking 5 texels to 2 gives a scale of 2.5. Destination 0 spans 0 to 2.5, overlaps
        // three texels by 1, 1 and 0.5, and ends with weights 0.4, 0.4 and 0.2.
        double lo = i * scale, hi = (i + 1) * scale;
        if (hi - lo < 1.0)
        {
            // Enlarging: a one-texel span around the centre.
            const double centre = (lo + hi) / 2;
            // Going from 2 texels to 4, destination 1 has its centre at 0.75 and spans 0.25 to
            // 1.25, so it takes 0.75 of texel 0 and 0.25 of texel 1. At the edges the span is
            // shifted inwards, not cut, so destination 0 takes texel 0 alone.
            lo = centre - 0.5;
            hi = centre + 0.5;
            if (lo < 0)
                lo = 0, hi = 1;
            if (hi > from)
                hi = from, lo = from - 1.0;
        }
        const UINT first = UINT(std::floor(lo));
        // The last texel is inclusive: a span ending exactly at 2.0 stops at texel 1. The minimum
        // keeps a rounding error in hi from reaching past the source.
        const UINT last = std::min(from - 1, UINT(std::ceil(hi)) - 1);
        taps[i].first = first;
        double total = 0;
        for (UINT s = first; s <= last; ++s)
        {
            const double w = std::min(hi, double(s + 1)) - std::max(lo, double(s));
            taps[i].weights.push_back(float(std::max(0.0, w)));
            total += std::max(0.0, w);
        }
        // Dividing by the total keeps an even colour unchanged whatever the span's width.
        for (float& w : taps[i].weights)
            w = float(w / total);
    }
    return taps;
}

// Picture with float channels for the box filter's sums.
struct Wide
{
    UINT width, height, depth;
    std::vector<float> c; // 4 per texel: b, g, r, a
};

Wide Widen(const Argb& in)
{
    Wide w{in.width, in.height, in.depth, std::vector<float>(in.pixels.size() * 4)};
    for (size_t i = 0; i < in.pixels.size(); ++i)
        for (int k = 0; k < 4; ++k)
            w.c[i * 4 + k] = float(in.pixels[i] >> (8 * k) & 0xFF);
    return w;
}

Argb Narrow(const Wide& w)
{
    Argb out{w.width, w.height, w.depth, std::vector<uint32_t>(w.c.size() / 4)};
    for (size_t i = 0; i < out.pixels.size(); ++i)
    {
        uint32_t v = 0;
        // Rounds to nearest, halves upwards for these values (127.5 becomes 128), and clamps so
        // that a channel cannot spill into its neighbour.
        for (int k = 0; k < 4; ++k)
            v |= uint32_t(std::clamp(std::lround(w.c[i * 4 + k]), 0L, 255L)) << (8 * k);
        out.pixels[i] = v;
    }
    return out;
}

// One axis (0 x, 1 y, 2 z) of the box filter.
Wide BoxAxis(const Wide& in, int axis, UINT to)
{
    const UINT dims[3] = {in.width, in.height, in.depth};
    UINT outDims[3] = {in.width, in.height, in.depth};
    outDims[axis] = to;
    // An axis that keeps its size passes through unfiltered.
    if (dims[axis] == to)
        return in;
    const std::vector<Tap> taps = BoxTaps(dims[axis], to);
    Wide out{outDims[0], outDims[1], outDims[2],
             std::vector<float>(size_t(outDims[0]) * outDims[1] * outDims[2] * 4, 0.0f)};
    // Strides count texels; the factor of 4 for the channels is applied where the floats are
    // indexed.
    const size_t strides[3] = {1, in.width, size_t(in.width) * in.height};
    const size_t outStrides[3] = {1, outDims[0], size_t(outDims[0]) * outDims[1]};
    for (UINT z = 0; z < outDims[2]; ++z)
        for (UINT y = 0; y < outDims[1]; ++y)
            for (UINT x = 0; x < outDims[0]; ++x)
            {
                const UINT at[3] = {x, y, z};
                // The source texel at coordinate 0 of the filtered axis. The other two coordinates
                // are the same in source and destination, because only this axis changes size.
                size_t base = 0;
                for (int a = 0; a < 3; ++a)
                    if (a != axis)
                        base += at[a] * strides[a];
                const Tap& t = taps[at[axis]];
                float sum[4] = {0, 0, 0, 0};
                for (size_t k = 0; k < t.weights.size(); ++k)
                {
                    const float* s = &in.c[(base + (t.first + k) * strides[axis]) * 4];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += s[c] * t.weights[k];
                }
                float* d = &out.c[(x * outStrides[0] + y * outStrides[1] + z * outStrides[2]) * 4];
                for (int c = 0; c < 4; ++c)
                    d[c] = sum[c];
            }
    return out;
}

Argb Point(const Argb& in, UINT width, UINT height, UINT depth)
{
    Argb out{width, height, depth, std::vector<uint32_t>(size_t(width) * height * depth)};
    // Maps the centre of a destination texel into the source in whole numbers: 4 to 2 picks texels
    // 1 and 3, 2 to 4 picks 0, 0, 1, 1. As i is below to, the result stays below from; 64 bits
    // keep the product from overflowing.
    auto pick = [](UINT i, UINT from, UINT to)
    { return UINT((uint64_t(i) * 2 + 1) * from / (uint64_t(to) * 2)); };
    for (UINT z = 0; z < depth; ++z)
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x)
                out.pixels[(size_t(z) * height + y) * width + x] =
                    in.pixels[(size_t(pick(z, in.depth, depth)) * in.height + pick(y, in.height, height)) *
                                  in.width +
                              pick(x, in.width, width)];
    return out;
}

Argb Crop(const Argb& in, UINT width, UINT height, UINT depth)
{
    // Texels outside the source stay 0, transparent black; a larger source loses what lies beyond
    // the new size.
    Argb out{width, height, depth, std::vector<uint32_t>(size_t(width) * height * depth, 0)};
    for (UINT z = 0; z < std::min(depth, in.depth); ++z)
        for (UINT y = 0; y < std::min(height, in.height); ++y)
            std::copy_n(&in.pixels[(size_t(z) * in.height + y) * in.width], std::min(width, in.width),
                        &out.pixels[(size_t(z) * height + y) * width]);
    return out;
}

bool IsKey(uint32_t texel, D3DCOLOR key)
{
    // The key's own alpha is ignored and only opaque texels match: key 0x00FF00FF matches
    // 0xFFFF00FF but not 0x80FF00FF.
    return texel == (key | 0xFF000000u);
}
} // namespace

Argb Resample(const Argb& in, UINT width, UINT height, UINT depth, DWORD filter)
{
    if (in.width == width && in.height == height && in.depth == depth)
        return in;
    switch (filter & kFilterMask)
    {
    case 1: // D3DX_FILTER_NONE
        return Crop(in, width, height, depth);
    case 2: // D3DX_FILTER_POINT
        return Point(in, width, height, depth);
    default:
        break;
    }
    // Every other filter kind ends up here as the box filter. The picture stays in floats through
    // all three passes, so it is rounded just once, in Narrow.
    Wide w = Widen(in);
    w = BoxAxis(w, 0, width);
    w = BoxAxis(w, 1, height);
    w = BoxAxis(w, 2, depth);
    return Narrow(w);
}

Argb NextLevel(const Argb& in, DWORD mipFilter)
{
    // Halves round down and stop at 1, so 5 by 1 becomes 2 by 1.
    const UINT w = std::max(1u, in.width / 2), h = std::max(1u, in.height / 2),
               d = std::max(1u, in.depth / 2);
    const DWORD kind = mipFilter & kFilterMask;
    // NONE must not reach Resample here, which would crop the level to its corner instead of
    // shrinking it.
    if (kind == 1 || kind == 2) // NONE, POINT
        return Point(in, w, h, d);
    return Resample(in, w, h, d, mipFilter);
}

bool ApplyColourKey(Argb* picture, D3DCOLOR key)
{
    bool any = false;
    for (uint32_t& t : picture->pixels)
        if (IsKey(t, key))
        {
            t = 0;
            any = true;
        }
    return any;
}

// The plane must hold 32-bit texels in the same layout as a picture's. They are copied out with
// memcpy because a byte buffer should not be read through a uint32_t pointer.
bool ApplyColourKey(Plane* plane, D3DCOLOR key)
{
    bool any = false;
    const uint32_t match = key | 0xFF000000u;
    for (size_t i = 0; i + 4 <= plane->bytes.size(); i += 4)
    {
        uint32_t t;
        std::memcpy(&t, &plane->bytes[i], 4);
        if (t == match)
        {
            std::memset(&plane->bytes[i], 0, 4);
            any = true;
        }
    }
    return any;
}

// Ask before applying the key: a cleared texel is 0 and can no longer match, since a match needs
// full alpha.
bool HasColourKey(const Argb& picture, D3DCOLOR key)
{
    return std::any_of(picture.pixels.begin(), picture.pixels.end(),
                       [key](uint32_t t) { return IsKey(t, key); });
}
} // namespace d3dx_tex
