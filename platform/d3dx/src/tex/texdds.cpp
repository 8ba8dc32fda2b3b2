// DDS files: "DDS " and a 124-byte header, then the pictures tightly
// stored: each face (cube maps: +X, -X, +Y, -Y, +Z, -Z) with its levels,
// each level of a volume with all its slices. The pixel format is either
// channel masks or a FourCC: "DXT1" to "DXT5", or a Direct3D format number
// for the formats that masks cannot describe.
#include <cstring>

#include "texfile.h"

namespace d3dx_tex
{
namespace
{
// Reads and writes DDS files without converting texels: the planes hold the file's bytes in the
// file's own format. Reading first works out the format, shape and level count from the header,
// adds up the bytes all planes need, and only then cuts the data into planes. Writing emits the
// header fields strictly in sequence, so each value's place depends on everything put before it.
// Both directions keep the planes face by face and, within a face, from the largest level down.
constexpr uint32_t kMagic = 0x20534444; // "DDS "
constexpr size_t kHeaderEnd = 128;

constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000,
                   DDSD_DEPTH = 0x800000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_ALPHA = 0x2, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40,
                   DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_ALLFACES = 0xFC00, DDSCAPS2_VOLUME = 0x200000;

D3DFORMAT FormatOf(const uint8_t* pf)
{
    const uint32_t flags = Le32(pf + 4);
    if (flags & DDPF_FOURCC)
    {
        // The field is taken as a format number as it stands, which covers both letter codes and
        // plain Direct3D numbers; FormatInfoOf decides whether the format is known.
        const D3DFORMAT f = D3DFORMAT(Le32(pf + 8));
        FormatInfo info;
        return FormatInfoOf(f, &info) ? f : D3DFMT_UNKNOWN;
    }
    Masks m;
    m.bits = Le32(pf + 12);
    const bool alpha = flags & (DDPF_ALPHAPIXELS | DDPF_ALPHA);
    // The alpha mask counts only when a flag announces it; otherwise its bits are treated as
    // unused.
    m.a = alpha ? Le32(pf + 28) : 0;
    if (flags & DDPF_LUMINANCE)
    {
        m.luminance = true;
        // Luminance has a single channel, and its mask is stored in the red field.
        m.r = Le32(pf + 16);
    }
    else if (flags & DDPF_RGB)
    {
        m.r = Le32(pf + 16);
        m.g = Le32(pf + 20);
        m.b = Le32(pf + 24);
    }
    else if (!(flags & DDPF_ALPHA))
        return D3DFMT_UNKNOWN;
    return FormatOfMasks(m);
}
} // namespace

bool ReadDds(const uint8_t* data, size_t size, Read what, FileImage* image)
{
    if (size < kHeaderEnd || Le32(data) != kMagic)
        return false;
    // Header offsets below count from here, after the 4-byte magic; the pixel format block is at
    // 72 and has its own size field, which must be 32.
    const uint8_t* h = data + 4;
    if (Le32(h) != 124 || Le32(h + 72) != 32)
        return false;
    const uint32_t flags = Le32(h + 4);
    const uint32_t height = Le32(h + 8), width = Le32(h + 12);
    const uint32_t caps2 = Le32(h + 108);
    const bool cube = caps2 & DDSCAPS2_CUBEMAP;
    // Both flags are needed; without them the depth field is ignored and the depth is 1.
    const bool volume = (caps2 & DDSCAPS2_VOLUME) && (flags & DDSD_DEPTH);
    const uint32_t depth = volume ? Le32(h + 20) : 1;
    if (cube && volume)
        return false;
    // Cube maps missing faces are refused: nothing could stand in for them.
    if (cube && (caps2 & DDSCAPS2_ALLFACES) != DDSCAPS2_ALLFACES)
        return false;
    if (cube && width != height)
        return false;
    if (width == 0 || height == 0 || depth == 0 || !SizeAllowed(width, height, depth))
        return false;
    const D3DFORMAT format = FormatOf(h + 72);
    if (format == D3DFMT_UNKNOWN)
        return false;
    uint32_t levels = (flags & DDSD_MIPMAPCOUNT) ? Le32(h + 24) : 1;
    // A level count of 0 means just the top level.
    if (levels == 0)
        levels = 1;
    // A chain cannot go on past its smallest level. This also bounds the loop that adds up the
    // sizes.
    if (levels > ChainLength(width, height, depth))
        return false;
    const UINT faces = cube ? 6 : 1;
    uint64_t total = 0;
    for (UINT l = 0; l < levels; ++l)
        total += PlaneBytes(format, LevelSize(width, l), LevelSize(height, l), LevelSize(depth, l));
    total *= faces;
    // Bytes left over after the last plane are accepted; too few are not. The subtraction cannot
    // wrap, as the size was checked against the header at the start.
    if (total > size - kHeaderEnd)
        return false;

    image->info = D3DXIMAGE_INFO{
        width,      height, depth,
        levels,     format, cube ? D3DRTYPE_CUBETEXTURE : volume ? D3DRTYPE_VOLUMETEXTURE : D3DRTYPE_TEXTURE,
        D3DXIFF_DDS};
    image->format = format;
    image->faces = faces;
    image->levels = levels;
    image->planes.clear();
    if (what == Read::Info)
        return true;
    const uint8_t* p = data + kHeaderEnd;
    for (UINT f = 0; f < faces; ++f)
        for (UINT l = 0; l < levels; ++l)
        {
            Plane plane{LevelSize(width, l), LevelSize(height, l), LevelSize(depth, l), {}};
            const size_t bytes = size_t(PlaneBytes(format, plane.width, plane.height, plane.depth));
            // The sizes are the same ones summed into the total, so the copy stays within the
            // data.
            plane.bytes.assign(p, p + bytes);
            p += bytes;
            image->planes.push_back(std::move(plane));
        }
    return true;
}

bool WriteDds(const SaveImage& image, std::vector<uint8_t>* out)
{
    FormatInfo info;
    // At least one plane must exist, since the header takes its sides from the first, and the
    // count must match the faces and levels the header will announce.
    if (!FormatInfoOf(image.format, &info) || image.planes.size() != size_t(image.faces) * image.levels ||
        image.planes.empty())
        return false;
    const Plane& top = image.planes[0];
    const bool cube = image.type == D3DRTYPE_CUBETEXTURE;
    const bool volume = image.type == D3DRTYPE_VOLUMETEXTURE;
    out->clear();
    Put32(out, kMagic);
    Put32(out, 124);
    uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    flags |= info.blockSize > 1 ? DDSD_LINEARSIZE : DDSD_PITCH;
    if (image.levels > 1)
        flags |= DDSD_MIPMAPCOUNT;
    if (volume)
        flags |= DDSD_DEPTH;
    Put32(out, flags);
    Put32(out, top.height);
    Put32(out, top.width);
    // Block-compressed formats give the byte size of the whole top level, others the bytes of one
    // row, matching the flag chosen above.
    Put32(out, uint32_t(info.blockSize > 1 ? PlaneBytes(image.format, top.width, top.height)
                                           : RowBytes(image.format, top.width)));
    Put32(out, volume ? top.depth : 0);
    Put32(out, image.levels);
    for (int i = 0; i < 11; ++i)
        Put32(out, 0);
    // Pixel format.
    Put32(out, 32);
    Masks m;
    if (MasksOf(image.format, &m))
    {
        uint32_t pf = m.luminance ? DDPF_LUMINANCE : (m.r || m.g || m.b) ? DDPF_RGB : 0;
        // Alpha next to colour or luminance is an addition to that kind; alone it is a kind of its
        // own, which FormatOf accepts without colour masks.
        if (m.a)
            pf |= pf ? DDPF_ALPHAPIXELS : DDPF_ALPHA;
        Put32(out, pf);
        Put32(out, 0);
        Put32(out, m.bits);
        Put32(out, m.r);
        Put32(out, m.g);
        Put32(out, m.b);
        Put32(out, m.a);
    }
    else
    {
        Put32(out, DDPF_FOURCC);
        // The reader takes this number back unchanged, so formats without masks survive a round
        // trip.
        Put32(out, image.format);
        // Bit count and four masks, unused here but needed to fill the 32-byte block.
        for (int i = 0; i < 5; ++i)
            Put32(out, 0);
    }
    uint32_t caps = DDSCAPS_TEXTURE;
    if (image.levels > 1)
        caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    if (cube || volume)
        caps |= DDSCAPS_COMPLEX;
    Put32(out, caps);
    Put32(out, cube ? DDSCAPS2_CUBEMAP | DDSCAPS2_ALLFACES : volume ? DDSCAPS2_VOLUME : 0);
    // These three end the header: 28 bytes of leading fields, 44 reserved, 32 of pixel format and
    // 20 from the capabilities on make 124.
    for (int i = 0; i < 3; ++i)
        Put32(out, 0);
    for (const Plane& p : image.planes)
        out->insert(out->end(), p.bytes.begin(), p.bytes.end());
    return true;
}
} // namespace d3dx_tex
