// The GDI text subset over FreeType and fontconfig (see wingdi.h for how a
// LOGFONTA maps to a face).
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codepage.h"
#include "windebug.h"
#include "winerror.h"
#include "wingdi.h"
#include "region.h"

namespace
{
// A tag stored in each object, because handles are untyped: findAs checks it before casting down
// from GdiObject. A wrong handle type then fails with an error instead of being read as another
// struct.
enum class Kind
{
    Font,
    Bitmap,
    Dc,
    Region
};

// The base of everything a handle can name. Slots own objects through this type, so the virtual
// destructor is what lets removeObject free a font's faces or a bitmap's pixels.
struct GdiObject
{
    explicit GdiObject(Kind k) : kind(k) {}
    virtual ~GdiObject() = default;
    Kind kind;
    // Set on the shared system font and the placeholder bitmap. DeleteObject reports success for
    // these but leaves them alive, and a stock bitmap may be selected into several contexts at
    // once.
    bool stock = false;
    // SelectObject, CreateCompatibleDC and DeleteDC must keep this balanced: DeleteObject refuses
    // an object while the count is above zero.
    int selected = 0; // contexts it is selected into
};

// One face file of a font's fontconfig list; opened on first use.
struct FaceFile
{
    std::string file; // fontconfig's path: the disk's own name
    // Which face to open inside the file, since a font collection holds several.
    int index = 0;
    // The face's characters, 256 to a page (a copy: fontconfig's charsets
    // hold offsets, not pointers, and belong to its configuration).
    std::unordered_map<uint32_t, std::array<FcChar32, FC_CHARSET_MAP_SIZE>> pages;
    // Owned by the enclosing Font, whose destructor closes it. FaceFile has no destructor of its
    // own, so copies or moves made while filling the list must happen while this is still null.
    FT_Face face = nullptr;
    // Remembers a failed open, so later lookups of characters on this face's pages do not try the
    // file again.
    bool failed = false;
    // The two synthetic flags say that the font asked for a style this face lacks; loadGlyph then
    // thickens or slants the outline itself.
    bool synthBold = false;
    bool synthItalic = false;
};

// A resolved character: the face that has it and its index there. The pointer refers into
// Font::faces, which stays valid because makeFont is the last place that changes that vector.
struct Glyph
{
    FaceFile* face;
    FT_UInt index;
};

// A created font: the request, an ordered fallback list of faces and the metrics derived from the
// first one. A Font that has a handle has at least one face, and faces[0] is open, because
// makeFont gives up otherwise; other methods use faces[0].face without a check.
struct Font : GdiObject
{
    Font() : GdiObject(Kind::Font) {}
    // Closing the faces needs the FreeType library still alive, which holds because Gdi is never
    // destroyed.
    ~Font() override
    {
        for (FaceFile& f : faces)
        {
            if (f.face)
                FT_Done_Face(f.face);
        }
    }
    // The request as given, with the face name forced to end in a zero; GetObjectA copies it back
    // out.
    LOGFONTA lf{};
    std::vector<FaceFile> faces; // faces[0] is the matched face
    // Both sizes are in 26.6 fixed point, 64 units to a pixel. Width and height are separate so
    // that lfWidth can stretch the glyphs.
    FT_F26Dot6 charWidth = 0;    // the size every face is set to
    FT_F26Dot6 charHeight = 0;
    int ascent = 0;
    int descent = 0;
    int maxAdvance = 0;
    int aveWidth = 0;
    int underlinePos = 0; // pixels below the baseline
    int underlineThick = 1;
    bool bold = false;
    bool italic = false;
    bool halfWidth = false; // a half-width face's stand-in
    // Pixel advances by character, filled by advanceOf. Entries never go stale, since a font's
    // faces and sizes do not change after creation.
    std::unordered_map<char32_t, int> advances;
};

// A 32-bit pixel buffer, owned here and freed with the object. The address handed out by
// CreateDIBSection or GetObjectA therefore dies when the bitmap is deleted.
struct Bitmap : GdiObject
{
    Bitmap() : GdiObject(Kind::Bitmap) {}
    ~Bitmap() override { std::free(bits); }
    int width = 0;
    int height = 0;
    bool topDown = true;
    uint32_t* bits = nullptr;

    // Takes y counted from the top of the picture, whatever the memory order. In a bottom-up
    // bitmap 10 rows high, y = 0 is stored row 9 and y = 9 is stored row 0. The caller must keep y
    // within the height.
    uint32_t* row(int y) { return bits + size_t(topDown ? y : height - 1 - y) * size_t(width); }
};

// The drawing state of a context. Font and bitmap are kept as handles and looked up on each use;
// their selected counts stop DeleteObject from removing them meanwhile.
struct Dc : GdiObject
{
    Dc() : GdiObject(Kind::Dc) {}
    HGDIOBJ font = nullptr;
    HGDIOBJ bitmap = nullptr;
    COLORREF text = 0;
    COLORREF background = 0xFFFFFF;
    int bkMode = OPAQUE;
    int mapMode = MM_TEXT;
    // Where TextOutA may draw (the layer's control drawing), when set.
    bool clipped = false;
    // In pixels of the selected bitmap, right and bottom exclusive; textOut cuts it to the
    // bitmap's bounds, so it may reach outside them.
    RECT clip{};
};

struct RegionObject : GdiObject
{
    RegionObject() : GdiObject(Kind::Region) {}
    platform_win::detail::Region region;
};

// One entry of the handle table. The slot outlives its object and is reused; the generation tells
// the present object's handle from those of earlier ones.
struct Slot
{
    std::unique_ptr<GdiObject> object;
    uint32_t generation = 1;
};

// The state shared by the whole module. The lock guards the table, the objects in it and the
// FreeType and fontconfig handles; the public functions take it, and the helpers that touch this
// state expect it to be held already.
struct Gdi
{
    std::mutex lock;
    std::vector<Slot> slots;
    // Indices of emptied slots, reused last in, first out before the table grows.
    std::vector<uint32_t> freeSlots;
    FT_Library ft = nullptr;
    bool fcReady = false;
    HGDIOBJ systemFont = nullptr;
    HGDIOBJ stockBitmap = nullptr;
};

Gdi& gdi()
{
    // Never destroyed: other modules' static destructors may still free
    // their fonts.
    static Gdi* g = new Gdi;
    return *g;
}

// The low 20 bits of a handle hold the slot index plus one, the bits above hold the generation.
constexpr uint32_t kIndexBits = 20;

// Takes ownership and returns the handle. The index is stored plus one so that a null handle can
// never name a slot: the first object, in slot 0 with generation 1, gets 0x100001.
HGDIOBJ addObject(std::unique_ptr<GdiObject> object)
{
    Gdi& g = gdi();
    uint32_t index;
    if (!g.freeSlots.empty())
    {
        index = g.freeSlots.back();
        g.freeSlots.pop_back();
    }
    else
    {
        index = uint32_t(g.slots.size());
        g.slots.emplace_back();
    }
    Slot& s = g.slots[index];
    s.object = std::move(object);
    return reinterpret_cast<HGDIOBJ>((uintptr_t(s.generation) << kIndexBits) | uintptr_t(index + 1));
}

// Resolves a handle without setting an error, so callers choose their own. Null, an index past the
// table, an emptied slot and an outdated generation all give null. The lock must be held, and the
// pointer is good only until the object is removed.
GdiObject* find(HGDIOBJ handle)
{
    Gdi& g = gdi();
    const uintptr_t value = reinterpret_cast<uintptr_t>(handle);
    const uintptr_t index = (value & ((uintptr_t(1) << kIndexBits) - 1));
    if (index == 0 || index > g.slots.size())
        return nullptr;
    Slot& s = g.slots[index - 1];
    if (!s.object || (value >> kIndexBits) != s.generation)
        return nullptr;
    return s.object.get();
}

// Like find, but also checks the kind and sets ERROR_INVALID_HANDLE on failure. T and kind must
// agree, since the cast relies on the tag alone.
template <class T> T* findAs(HGDIOBJ handle, Kind kind)
{
    GdiObject* o = find(handle);
    if (!o || o->kind != kind)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return static_cast<T*>(o);
}

// Frees the object and retires its handle. The handle must already have passed find, because the
// index is used unchecked. If 0x100001 is removed, the slot's next object gets 0x200001, and the
// old value no longer resolves.
void removeObject(HGDIOBJ handle)
{
    Gdi& g = gdi();
    const uintptr_t index = reinterpret_cast<uintptr_t>(handle) & ((uintptr_t(1) << kIndexBits) - 1);
    Slot& s = g.slots[index - 1];
    s.object.reset();
    ++s.generation;
    // Generations stay below 2^11 so a handle also fits 32 bits.
    if (s.generation >= (uint32_t(1) << (32 - kIndexBits - 1)))
        s.generation = 1;
    g.freeSlots.push_back(uint32_t(index - 1));
}

// Starts FreeType and fontconfig on first need. Each is tracked separately, so after a partial
// failure the next call retries just the part that is missing.
bool ensureLibraries()
{
    Gdi& g = gdi();
    if (!g.ft && FT_Init_FreeType(&g.ft) != 0)
    {
        g.ft = nullptr;
        return false;
    }
    if (!g.fcReady)
    {
        g.fcReady = FcInit() == FcTrue;
        // fontconfig's configuration goes back at exit; fonts keep nothing of
        // it, so nothing refers to it afterwards.
        if (g.fcReady)
            std::atexit([] { FcFini(); });
    }
    return g.fcReady;
}

// Opens and sizes a face of the font's list; false when it cannot be.
bool openFace(Font& font, FaceFile& f)
{
    if (f.face)
        return true;
    if (f.failed)
        return false;
    // fontconfig hands out the names of the files on disk as they are.
    if (FT_New_Face(gdi().ft, f.file.c_str(), f.index, &f.face) != 0)
    {
        f.face = nullptr;
        f.failed = true;
        return false;
    }
    // Fallback faces take the size worked out from the matched face, so mixed text shares one em
    // size. At 72 dpi a point is a pixel, so the 26.6 values are pixel sizes. A face with only
    // bitmaps cannot be scaled and uses its first strike.
    if (FT_IS_SCALABLE(f.face))
        FT_Set_Char_Size(f.face, font.charWidth, font.charHeight, 72, 72);
    else if (f.face->num_fixed_sizes > 0)
        FT_Select_Size(f.face, 0);
    return true;
}

// The size of the font from the matched face's design metrics.
void sizeFont(Font& font, FT_Face face)
{
    const LOGFONTA& lf = font.lf;
    // Faces without design units report zero here; 1000 keeps the divisions below defined.
    const double upem = face->units_per_EM ? face->units_per_EM : 1000;
    // The descender is negative below the baseline, so the difference is the full cell height in
    // design units.
    double cellUnits = double(face->ascender) - double(face->descender);
    // A stand-in for a half-width face keeps the proportions of the face it
    // stands for, whose cell is its em: undistorted, and single-byte
    // characters exactly half the height wide.
    if (cellUnits <= 0 || font.halfWidth)
        cellUnits = upem;
    // A positive lfHeight is the cell height, a negative one the em height, and zero means a 16
    // pixel cell. With 1000 units per em and a cell of 1448 units, 16 gives 16 * 1000 / 1448 =
    // 11.05 pixels per em, while -16 gives exactly 16.
    double ppemY;
    if (lf.lfHeight > 0)
        ppemY = lf.lfHeight * upem / cellUnits;
    else if (lf.lfHeight < 0)
        ppemY = -double(lf.lfHeight);
    else
        ppemY = 16 * upem / cellUnits;
    double ppemX = ppemY;
    if (lf.lfWidth != 0)
    {
        // lfWidth asks for an average character width, so the horizontal scale is found from the
        // face's own average: the OS/2 value, else the advance of 'x', else half an em. A width of
        // 8 with an average of 500 units in a 1000 unit em gives 16 pixels per em.
        double avgUnits = 0;
        if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
            os2 && os2->xAvgCharWidth > 0)
            avgUnits = os2->xAvgCharWidth;
        else if (FT_Load_Char(face, 'x', FT_LOAD_NO_SCALE) == 0)
            avgUnits = double(face->glyph->advance.x);
        if (avgUnits <= 0)
            avgUnits = upem / 2;
        ppemX = std::abs(double(lf.lfWidth)) * upem / avgUnits;
    }
    // Converted to 26.6 and held to at least 64, one pixel, so that tiny requests never reach
    // FreeType as zero, which it treats as a size left unspecified.
    font.charWidth = std::max<FT_F26Dot6>(64, FT_F26Dot6(std::lround(ppemX * 64)));
    font.charHeight = std::max<FT_F26Dot6>(64, FT_F26Dot6(std::lround(ppemY * 64)));
}

// Loads a glyph's outline at the font's size with the synthetic styles; the
// advance comes back in 26.6.
bool loadGlyph(Font& font, const Glyph& g, FT_Pos* advance)
{
    FT_Face face = g.face->face;
    // Outlines are preferred over embedded bitmaps, because the synthetic styles can only work on
    // outlines. The second try lets bitmap-only glyphs through.
    if (FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 &&
        FT_Load_Glyph(face, g.index, FT_LOAD_DEFAULT) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    // Stays zero for bitmap glyphs, which get no synthetic style.
    FT_Pos extra = 0;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE)
    {
        if (g.face->synthItalic)
        {
            // In 16.16 fixed point 0x3333 is about 0.2, so a point 10 pixels above the baseline
            // moves 2 pixels right, and points on the baseline stay put.
            FT_Matrix shear{0x10000, 0x3333, 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
        if (g.face->synthBold)
        {
            // A 24th of the em height, but at least one pixel: a 48 pixel em is 3072 units, and
            // 3072 / 24 = 128 is 2 pixels. The same amount is added to the advance, so thickened
            // letters do not run into each other.
            extra = std::max<FT_Pos>(64, FT_MulFix(face->units_per_EM, face->size->metrics.y_scale) / 24);
            FT_Outline_Embolden(&slot->outline, extra);
        }
    }
    (void)font;
    *advance = slot->advance.x + extra;
    return true;
}

// Picks the face for a character: the matched face when it has it, else the first face in
// fontconfig's order that does. Measuring and drawing both come through here, so they agree on the
// face.
Glyph glyphFor(Font& font, char32_t ch)
{
    FaceFile& first = font.faces[0];
    if (FT_UInt i = FT_Get_Char_Index(first.face, ch))
        return {&first, i};
    for (size_t k = 1; k < font.faces.size(); ++k)
    {
        FaceFile& f = font.faces[k];
        // The stored pages are asked first, so a fallback file is opened only when it claims the
        // character. For U+4E2D the page key is 0x4E00, the word is 0x2D >> 5 = 1 and the bit is
        // 0x2D & 31 = 13.
        auto page = f.pages.find(uint32_t(ch) & ~0xFFu);
        if (page == f.pages.end() || !(page->second[(ch & 0xFF) >> 5] & (1u << (ch & 31))))
            continue;
        if (!openFace(font, f))
            continue;
        // The charset and the face's active character map can disagree; on a zero index the search
        // goes on to the next face.
        if (FT_UInt i = FT_Get_Char_Index(f.face, ch))
            return {&f, i};
    }
    return {&first, 0}; // the face's own missing-glyph box
}

// The whole-pixel advance used for both measuring and drawing, so text takes up exactly the width
// reported for it. A miss loads the glyph, which replaces what the face's glyph slot held.
int advanceOf(Font& font, char32_t ch)
{
    auto it = font.advances.find(ch);
    if (it != font.advances.end())
        return it->second;
    FT_Pos adv = 0;
    const Glyph g = glyphFor(font, ch);
    // Rounds 26.6 to the nearest pixel: 330 units, 5.16 pixels, gives (330 + 32) >> 6 = 5. A glyph
    // that cannot be loaded counts as zero wide, and that is cached too.
    const int px = loadGlyph(font, g, &adv) ? int((adv + 32) >> 6) : 0;
    font.advances.emplace(ch, px);
    return px;
}

// The faces whose single-byte characters are exactly half as wide as their
// double-byte ones, as the system's layouts assume for its default face (the
// name as the font asks for it, GBK like the literals here).
bool isHalfWidthFace(const char* face)
{
    // Compared byte for byte apart from ASCII case, so the name must be GBK as in lfFaceName, not
    // the UTF-8 family name.
    for (const char* name : {"宋体", "新宋体", "SimSun", "NSimSun"})
        if (strcasecmp(face, name) == 0)
            return true;
    return false;
}

// Installed CJK faces with half-width Latin letters, in order of preference.
constexpr const char* kHalfWidthFaces[] = {"WenQuanYi Zen Hei Mono", "Noto Sans Mono CJK SC"};

// The characters of a GBK text; pairs that do not convert are left out.
std::u32string decode(const char* text, int length)
{
    std::u32string out;
    for (int i = 0; i < length;)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Length counts bytes, so the step is one for a single-byte character and two after a lead
        // byte.
        int n = 1;
        if (codepage::IsDBCSLeadByte(c))
        {
            // A lead byte at the end of the text, or followed by a zero byte, ends decoding; the
            // characters before it are kept.
            if (i + 1 >= length || text[i + 1] == 0)
                break;
            n = 2;
        }
        const std::u16string u = codepage::GbkToUtf16(std::string_view(text + i, size_t(n)));
        i += n;
        if (u.size() == 1 && u[0] != 0xFFFD)
            out.push_back(u[0]);
    }
    return out;
}

// The characters of a UTF-16 text; lone surrogates are left out.
std::u32string decode(const char16_t* text, int length)
{
    std::u32string out;
    for (int i = 0; i < length; ++i)
    {
        const char32_t u = text[i];
        // A high surrogate joins with a low one right after it and takes up two units. For D83D
        // DE00 that is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
        {
            out.push_back(0x10000 + ((u - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        }
        else if (u < 0xD800 || u > 0xDFFF)
            out.push_back(u);
    }
    return out;
}

// The characters of a text argument; false (and the error set) when the
// arguments are bad.
template <class C> bool decodeArgument(const C* text, int length, std::u32string& out)
{
    // A null text is accepted with length zero and gives an empty string. Negative lengths are
    // refused, so -1 does not mean zero-terminated here.
    if (length < 0 || (length > 0 && !text))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    out = decode(text, length);
    return true;
}

// family is the face name in UTF-8, lf's own name GBK.
HGDIOBJ makeFont(const LOGFONTA& lf, const std::string& family)
{
    // The caller must hold the lock: this uses the shared libraries and ends by adding to the
    // handle table.
    if (!ensureLibraries())
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (lf.lfEscapement != 0)
    {
        char line[96];
        std::snprintf(line, sizeof line, "CreateFontIndirectA: escapement %d is not supported\r\n",
                      int(lf.lfEscapement));
        OutputDebugStringA(line);
    }
    auto font = std::make_unique<Font>();
    font->lf = lf;
    font->lf.lfFaceName[LF_FACESIZE - 1] = 0;
    font->bold = lf.lfWeight >= 600;
    font->italic = lf.lfItalic != 0;

    // The pattern lists families in order of preference: the half-width faces where wanted, then
    // the requested name. The two substitute calls then apply the configured aliases and defaults,
    // which fontconfig expects before it sorts.
    FcPattern* pattern = FcPatternCreate();
    font->halfWidth = isHalfWidthFace(font->lf.lfFaceName);
    if (font->halfWidth)
    {
        // Layouts give these faces' single-byte characters half a
        // double-byte character's width: a face whose Latin letters are
        // half-width is asked for first, so glyphs and layout agree.
        for (const char* mono : kHalfWidthFaces)
            FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(mono));
    }
    if (!family.empty())
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("zh-cn"));
    FcPatternAddInteger(pattern, FC_WEIGHT, font->bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, font->italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Returns a ranked list rather than one match; the trim flag drops faces that add no new
    // characters to those before them. This list becomes the fallback order that glyphFor walks.
    FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    if (set)
    {
        for (int i = 0; i < set->nfont; ++i)
        {
            FcPattern* p = set->fonts[i];
            FcChar8* file = nullptr;
            if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch || !file)
                continue;
            // Everything needed is copied out of the pattern, since the set is destroyed below and
            // the strings and charsets belong to it.
            FaceFile f;
            f.file = reinterpret_cast<const char*>(file);
            FcPatternGetInteger(p, FC_INDEX, 0, &f.index);
            FcCharSet* cs = nullptr;
            if (FcPatternGetCharSet(p, FC_CHARSET, 0, &cs) == FcResultMatch && cs)
            {
                FcChar32 map[FC_CHARSET_MAP_SIZE];
                FcChar32 next = 0;
                // Each step yields one 256-character page as eight 32-bit words, with base as its
                // first character. That is the key glyphFor rebuilds by masking off the low byte.
                for (FcChar32 base = FcCharSetFirstPage(cs, map, &next); base != FC_CHARSET_DONE;
                     base = FcCharSetNextPage(cs, map, &next))
                    std::copy(map, map + FC_CHARSET_MAP_SIZE, f.pages[base].begin());
            }
            int weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(p, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(p, FC_SLANT, 0, &slant);
            // Bold is synthesised when the face found is lighter than demibold, italic when it is
            // upright; a face that already has the style is left as it is.
            f.synthBold = font->bold && weight < FC_WEIGHT_DEMIBOLD;
            f.synthItalic = font->italic && slant == FC_SLANT_ROMAN;
            font->faces.push_back(std::move(f));
        }
        FcFontSetDestroy(set);
    }
    FcPatternDestroy(pattern);

    // The first face that opens is the font's own.
    while (!font->faces.empty())
    {
        // Faces that do not open are dropped from the front, so faces[0] ends up open. The others
        // stay closed until a character needs them.
        FaceFile& f = font->faces.front();
        if (FT_New_Face(gdi().ft, f.file.c_str(), f.index, &f.face) == 0)
            break;
        f.face = nullptr;
        font->faces.erase(font->faces.begin());
    }
    if (font->faces.empty())
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    FT_Face face = font->faces[0].face;
    // The size must come first: the scaled metrics read below exist only once the face has been
    // set to it.
    sizeFont(*font, face);
    if (FT_IS_SCALABLE(face))
        FT_Set_Char_Size(face, font->charWidth, font->charHeight, 72, 72);
    else if (face->num_fixed_sizes > 0)
        FT_Select_Size(face, 0);
    const FT_Size_Metrics& m = face->size->metrics;
    // Rounded up so the cell holds the whole glyph: an ascender of 900 units, 14.06 pixels,
    // becomes 15. The descender is negative in FreeType and is stored here as a positive depth.
    font->ascent = int((m.ascender + 63) >> 6);
    font->descent = int((-m.descender + 63) >> 6);
    font->maxAdvance = int((m.max_advance + 63) >> 6);
    if (FT_IS_SCALABLE(face))
    {
        // FreeType counts the underline position upwards from the baseline, so the sign is turned
        // to give pixels downwards. The thickness is at least one pixel, so a thin line does not
        // round away.
        font->underlinePos = int((-FT_MulFix(face->underline_position, m.y_scale) + 32) >> 6);
        font->underlineThick = std::max(1, int((FT_MulFix(face->underline_thickness, m.y_scale) + 32) >> 6));
    }
    else
        font->underlinePos = 1;
    // The face's stated average width, scaled and rounded; without one, the advance of 'x' stands
    // in. GetTabbedTextExtent takes its default tab spacing from this.
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->xAvgCharWidth > 0)
        font->aveWidth = int((FT_MulFix(os2->xAvgCharWidth, m.x_scale) + 32) >> 6);
    else
        font->aveWidth = advanceOf(*font, U'x');
    return addObject(std::move(font));
}

// May return null, as a context has no font when the system font could not be made. The cast needs
// no check of the kind because font handles are all that is ever stored in that field.
Font* fontOf(Dc& dc)
{
    return static_cast<Font*>(find(dc.font));
}

// Background (or the pixel there) and text colour mixed by coverage a.
inline uint32_t mix(uint32_t under, uint32_t over, unsigned a)
{
    uint32_t out = 0;
    // Works on the three colour bytes and leaves the top byte zero. Adding 127 rounds the
    // division: white over black at coverage 128 gives (255 * 128 + 127) / 255 = 128, and coverage
    // 255 gives exactly the text colour.
    for (int shift = 0; shift < 24; shift += 8)
    {
        const unsigned u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
        out |= uint32_t((u * (255 - a) + o * a + 127) / 255) << shift;
    }
    return out;
}

// COLORREF 0x00BBGGRR to a DIB word 0x00RRGGBB.
inline uint32_t dibColour(COLORREF c)
{
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}
} // namespace

HFONT CreateFontIndirectA(const LOGFONTA* font)
{
    if (!font)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The name may fill its array without a closing zero, hence the bounded length.
    const std::string family =
        codepage::GbkToUtf8(std::string_view(font->lfFaceName, strnlen(font->lfFaceName, LF_FACESIZE)));
    std::lock_guard<std::mutex> hold(gdi().lock);
    return static_cast<HFONT>(makeFont(*font, family));
}

HFONT CreateFontIndirectW(const LOGFONTW* font)
{
    if (!font)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    size_t n = 0;
    while (n < LF_FACESIZE && font->lfFaceName[n])
        ++n;
    const std::u16string_view face(font->lfFaceName, n);
    LOGFONTA lf;
    // Copies the fields before the name in one go, which is valid because both records share that
    // layout; the assertion below guards the offset.
    std::memcpy(&lf, font, offsetof(LOGFONTA, lfFaceName));
    static_assert(offsetof(LOGFONTA, lfFaceName) == offsetof(LOGFONTW, lfFaceName));
    // The GBK name, cut at a whole character.
    const std::string gbk = codepage::Utf16ToGbk(face);
    size_t keep = 0;
    // Walks whole characters so that a double-byte one is never split. With a 32 byte array, 31
    // bytes are usable: after 30 bytes a two-byte character would need 32, so copying stops there.
    // The UTF-8 family used for matching is not shortened.
    while (keep < gbk.size())
    {
        const size_t step = codepage::IsDBCSLeadByte(static_cast<unsigned char>(gbk[keep])) ? 2 : 1;
        if (keep + step > LF_FACESIZE - 1)
            break;
        keep += step;
    }
    std::memset(lf.lfFaceName, 0, sizeof lf.lfFaceName);
    std::memcpy(lf.lfFaceName, gbk.data(), keep);
    const std::string family = codepage::Utf16ToUtf8(face);
    std::lock_guard<std::mutex> hold(gdi().lock);
    return static_cast<HFONT>(makeFont(lf, family));
}

// The system font is made on first request and shared with the contexts, which have it selected
// from the start. If it cannot be made the handle stays null, and a later call tries again.
HGDIOBJ GetStockObject(int which)
{
    if (which != SYSTEM_FONT)
        return nullptr;
    Gdi& g = gdi();
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.systemFont)
    {
        LOGFONTA lf{};
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        lf.lfCharSet = DEFAULT_CHARSET;
        std::strcpy(lf.lfFaceName, "System");
        g.systemFont = makeFont(lf, "System");
        if (GdiObject* o = find(g.systemFont))
            o->stock = true;
    }
    return g.systemFont;
}

// The context passed in is ignored. A new context starts with the shared 1 by 1 bitmap and the
// system font, so SelectObject has a previous object to return and callers can put it back.
HDC CreateCompatibleDC(HDC)
{
    Gdi& g = gdi();
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.stockBitmap)
    {
        auto b = std::make_unique<Bitmap>();
        b->width = b->height = 1;
        b->bits = static_cast<uint32_t*>(std::calloc(1, 4));
        b->stock = true;
        g.stockBitmap = addObject(std::move(b));
    }
    auto dc = std::make_unique<Dc>();
    dc->bitmap = g.stockBitmap;
    find(g.stockBitmap)->selected++;
    // The system font when it can be made; text without a font draws nothing.
    if (!g.systemFont)
    {
        // Made here rather than through GetStockObject, which takes the same non-recursive lock
        // and would deadlock.
        LOGFONTA lf{};
        lf.lfHeight = 16;
        lf.lfWeight = FW_BOLD;
        std::strcpy(lf.lfFaceName, "System");
        g.systemFont = makeFont(lf, "System");
        if (GdiObject* o = find(g.systemFont))
            o->stock = true;
    }
    if (GdiObject* f = find(g.systemFont))
    {
        dc->font = g.systemFont;
        f->selected++;
    }
    return reinterpret_cast<HDC>(addObject(std::move(dc)));
}

// Puts a font or bitmap into the context and returns the handle it replaces. Nothing changes on
// failure.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    GdiObject* o = find(object);
    // Clipping regions are not part of this subset.
    if (!dc || !o || o->kind == Kind::Dc || o->kind == Kind::Region)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    HGDIOBJ& place = o->kind == Kind::Font ? dc->font : dc->bitmap;
    // A stock bitmap is exempt, as every new context starts with it, and so is selecting again the
    // bitmap this context already holds.
    if (o->kind == Kind::Bitmap && o->selected > 0 && !o->stock && place != object)
    {
        // A bitmap lives in one context at a time.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The old object is released before the new one is counted, so selecting the same object again
    // leaves its count unchanged.
    HGDIOBJ previous = place;
    if (GdiObject* old = find(previous))
        old->selected--;
    place = object;
    o->selected++;
    return previous;
}

COLORREF SetTextColor(HDC handle, COLORREF colour)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    if (!dc)
        return CLR_INVALID;
    // Returns the previous colour. The top byte is dropped, so a stored colour can never equal
    // CLR_INVALID.
    return std::exchange(dc->text, colour & 0xFFFFFF);
}

COLORREF SetBkColor(HDC handle, COLORREF colour)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    if (!dc)
        return CLR_INVALID;
    return std::exchange(dc->background, colour & 0xFFFFFF);
}

int SetBkMode(HDC handle, int mode)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    if (!dc)
        return 0;
    if (mode != OPAQUE && mode != TRANSPARENT)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return std::exchange(dc->bkMode, mode);
}

int SetMapMode(HDC handle, int mode)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    if (!dc)
        return 0;
    // Coordinates are used as pixels throughout, so other modes are refused and the stored mode
    // stays MM_TEXT.
    if (mode != MM_TEXT)
    {
        OutputDebugStringA("SetMapMode: only MM_TEXT is supported\r\n");
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    return std::exchange(dc->mapMode, mode);
}

namespace
{
// Both metrics records have the same fields; the wide one's characters are
// wider.
template <class TM> BOOL textMetrics(HDC handle, TM* tm)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    Font* font = dc ? fontOf(*dc) : nullptr;
    if (!font || !tm)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *tm = TM{};
    tm->tmAscent = font->ascent;
    tm->tmDescent = font->descent;
    tm->tmHeight = font->ascent + font->descent;
    // The part of the cell beyond the em. With a 16 pixel cell and an em height of 707 units, (707
    // + 32) >> 6 = 11, which leaves 5.
    tm->tmInternalLeading = std::max(0, tm->tmHeight - int((font->charHeight + 32) >> 6));
    tm->tmAveCharWidth = font->aveWidth;
    tm->tmMaxCharWidth = font->maxAdvance;
    tm->tmWeight = font->lf.lfWeight ? font->lf.lfWeight : FW_NORMAL;
    tm->tmDigitizedAspectX = tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = 0x20;
    tm->tmLastChar = 0xFF;
    tm->tmDefaultChar = '?';
    tm->tmBreakChar = ' ';
    tm->tmItalic = font->italic ? 1 : 0;
    tm->tmUnderlined = font->lf.lfUnderline ? 1 : 0;
    tm->tmStruckOut = font->lf.lfStrikeOut ? 1 : 0;
    tm->tmPitchAndFamily = FT_IS_FIXED_WIDTH(font->faces[0].face) ? 0 : 1; // set bit: variable pitch
    tm->tmCharSet = font->lf.lfCharSet;
    return TRUE;
}

// Sums the cached advances, without kerning. The height is the full cell even for empty text,
// whose width is zero.
BOOL textExtent(HDC handle, const std::u32string& chars, SIZE* size)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    Font* font = dc ? fontOf(*dc) : nullptr;
    if (!font || !size)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int width = 0;
    for (char32_t ch : chars)
        width += advanceOf(*font, ch);
    size->cx = width;
    size->cy = font->ascent + font->descent;
    return TRUE;
}

// Returns the height in the high word and the width in the low word. An extent of 100 by 16 comes
// back as (16 << 16) | 100 = 0x100064. Zero means an error.
DWORD tabbedExtent(HDC handle, const std::u32string& chars, int tabCount, const int* tabStops)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    Font* font = dc ? fontOf(*dc) : nullptr;
    if (!font || tabCount < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (!tabStops)
        tabCount = 0;
    // The default stops lie eight average characters apart. At least 1, since nextStop divides by
    // it.
    const int64_t every = std::max(1, 8 * font->aveWidth);
    // A single stop repeats at its own multiples: with 50 and the pen at 120 the next stop is (120
    // / 50 + 1) * 50 = 150. Widening to 64 bits before abs keeps the smallest int from
    // overflowing.
    const int64_t one = tabCount == 1 && tabStops[0] != 0 ? std::abs(int64_t(tabStops[0])) : 0;
    // The next stop right of pen.
    auto nextStop = [&](int64_t pen)
    {
        if (one)
            return (pen / one + 1) * one;
        // With several stops the first one beyond the pen wins, so they are expected in ascending
        // order. Past the last one the default spacing takes over. A pen exactly on a stop moves
        // on to the next.
        for (int i = 0; i < tabCount && tabCount > 1; ++i)
            if (std::abs(int64_t(tabStops[i])) > pen)
                return std::abs(int64_t(tabStops[i]));
        return (pen / every + 1) * every;
    };
    int64_t pen = 0;
    for (char32_t ch : chars)
        pen = ch == U'\t' ? nextStop(pen) : pen + advanceOf(*font, ch);
    // Each value is capped at 65535 so it cannot spill into the other's half of the result.
    const DWORD width = DWORD(std::min<int64_t>(pen, 0xFFFF));
    const DWORD height = DWORD(std::min(font->ascent + font->descent, 0xFFFF));
    return (height << 16) | width;
}
} // namespace

BOOL GetTextMetricsA(HDC handle, TEXTMETRICA* tm)
{
    return textMetrics(handle, tm);
}

BOOL GetTextMetricsW(HDC handle, TEXTMETRICW* tm)
{
    return textMetrics(handle, tm);
}

BOOL GetTextExtentPoint32A(HDC handle, LPCSTR text, int length, SIZE* size)
{
    std::u32string chars;
    return decodeArgument(text, length, chars) && textExtent(handle, chars, size);
}

BOOL GetTextExtentPoint32W(HDC handle, LPCWSTR text, int length, SIZE* size)
{
    std::u32string chars;
    return decodeArgument(text, length, chars) && textExtent(handle, chars, size);
}

DWORD GetTabbedTextExtentA(HDC handle, LPCSTR text, int length, int tabCount, const int* tabStops)
{
    std::u32string chars;
    return decodeArgument(text, length, chars) ? tabbedExtent(handle, chars, tabCount, tabStops) : 0;
}

DWORD GetTabbedTextExtentW(HDC handle, LPCWSTR text, int length, int tabCount, const int* tabStops)
{
    std::u32string chars;
    return decodeArgument(text, length, chars) ? tabbedExtent(handle, chars, tabCount, tabStops) : 0;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset)
{
    // Cleared first, so a caller sees null after any failure.
    if (bits)
        *bits = nullptr;
    // Accepts plain 32-bit single-plane bitmaps without a file mapping. INT32_MIN is refused as a
    // height because its magnitude does not fit the int stored later.
    if (!info || usage != DIB_RGB_COLORS || section || offset || info->bmiHeader.biBitCount != 32 ||
        info->bmiHeader.biCompression != BI_RGB || info->bmiHeader.biPlanes != 1 ||
        info->bmiHeader.biWidth <= 0 || info->bmiHeader.biHeight == 0 ||
        info->bmiHeader.biHeight == INT32_MIN)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const int64_t w = info->bmiHeader.biWidth;
    const int64_t h = std::abs(int64_t(info->bmiHeader.biHeight));
    // At most 2^28 pixels, which is 1 GiB at four bytes each. The product is taken in 64 bits, so
    // the check itself cannot overflow.
    if (w * h > (int64_t(1) << 28))
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    auto b = std::make_unique<Bitmap>();
    b->width = int(w);
    b->height = int(h);
    // A negative height means the first row in memory is the top one.
    b->topDown = info->bmiHeader.biHeight < 0;
    b->bits = static_cast<uint32_t*>(std::calloc(size_t(w * h), 4));
    if (!b->bits)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Taken before the move below, which leaves b empty.
    void* address = b->bits;
    std::lock_guard<std::mutex> hold(gdi().lock);
    HGDIOBJ handle = addObject(std::move(b));
    if (bits)
        *bits = address;
    return static_cast<HBITMAP>(handle);
}

namespace
{
// Draws with (x, y) as the top left corner of the text cell: first the background over the whole
// extent, then the glyphs, then the underline. Doing the background in one pass keeps one
// character's cell from covering an overhanging part of its neighbour.
BOOL textOut(HDC handle, int x, int y, const std::u32string& chars)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    Font* font = dc ? fontOf(*dc) : nullptr;
    Bitmap* target = dc ? static_cast<Bitmap*>(find(dc->bitmap)) : nullptr;
    if (!font || !target)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint32_t fg = dibColour(dc->text);
    const uint32_t bg = dibColour(dc->background);
    const int cellHeight = font->ascent + font->descent;
    // Measuring first also fills the advance cache, so the advanceOf calls in the glyph loop are
    // plain lookups and do not reload the slot being drawn.
    int extent = 0;
    for (char32_t ch : chars)
        extent += advanceOf(*font, ch);

    // Writes one coverage value; the pixel keeps what lies under it.
    const RECT bounds = dc->clipped ? RECT{std::max<LONG>(0, dc->clip.left), std::max<LONG>(0, dc->clip.top),
                                           std::min<LONG>(target->width, dc->clip.right),
                                           std::min<LONG>(target->height, dc->clip.bottom)}
                                    : RECT{0, 0, target->width, target->height};
    auto put = [&](int px, int py, unsigned a)
    {
        // Clips pixel by pixel, so glyphs and the underline may start or end outside the bitmap.
        if (a == 0 || px < bounds.left || py < bounds.top || px >= bounds.right || py >= bounds.bottom)
            return;
        uint32_t& p = target->row(py)[px];
        p = mix(p & 0xFFFFFF, fg, a);
    };

    if (dc->bkMode == OPAQUE)
        for (int py = std::max<int>(bounds.top, y); py < std::min<int>(bounds.bottom, y + cellHeight); ++py)
        {
            uint32_t* row = target->row(py);
            for (int px = std::max<int>(bounds.left, x); px < std::min<int>(bounds.right, x + extent); ++px)
                row[px] = bg;
        }

    const int baseline = y + font->ascent;
    int pen = x;
    for (char32_t ch : chars)
    {
        const Glyph g = glyphFor(*font, ch);
        FT_Pos adv = 0;
        // Skipping without moving the pen agrees with advanceOf, which counts such a glyph as zero
        // wide.
        if (!loadGlyph(*font, g, &adv))
            continue;
        FT_GlyphSlot slot = g.face->face->glyph;
        // Outlines are rendered to grey coverage here; a glyph loaded as a bitmap is used as it
        // is. If rendering fails the pen still advances, so the rest of the text keeps its place.
        if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
        {
            pen += advanceOf(*font, ch);
            continue;
        }
        const FT_Bitmap& bm = slot->bitmap;
        // bitmap_left runs right from the pen and bitmap_top up from the baseline, hence the
        // subtraction for the top row.
        const int left = pen + slot->bitmap_left;
        const int top = baseline - slot->bitmap_top;
        for (unsigned r = 0; r < bm.rows; ++r)
        {
            const unsigned char* src = bm.buffer + ptrdiff_t(r) * bm.pitch;
            for (unsigned c = 0; c < bm.width; ++c)
            {
                unsigned a;
                // One-bit rows hold the leftmost pixel in the highest bit: column 10 is byte 1,
                // mask 0x80 >> 2 = 0x20. Grey values are stretched to 0..255, so 8 of 16 levels
                // becomes 8 * 255 / 15 = 136. Other pixel modes draw nothing.
                if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                    a = (src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
                else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                    a = bm.num_grays > 1 ? src[c] * 255u / unsigned(bm.num_grays - 1) : src[c];
                else
                    a = 0;
                put(left + int(c), top + int(r), a);
            }
        }
        pen += advanceOf(*font, ch);
    }
    if (font->lf.lfUnderline)
        for (int t = 0; t < font->underlineThick; ++t)
            for (int px = x; px < x + extent; ++px)
                put(px, baseline + font->underlinePos + t, 255);
    return TRUE;
}
} // namespace

BOOL TextOutA(HDC handle, int x, int y, LPCSTR text, int length)
{
    std::u32string chars;
    return decodeArgument(text, length, chars) && textOut(handle, x, y, chars);
}

BOOL TextOutW(HDC handle, int x, int y, LPCWSTR text, int length)
{
    std::u32string chars;
    return decodeArgument(text, length, chars) && textOut(handle, x, y, chars);
}

// With a null buffer this returns the size needed. Otherwise it copies at most that many bytes and
// returns the count, so a small buffer receives the leading part of the record.
int GetObjectA(HGDIOBJ object, int size, void* buffer)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    GdiObject* o = find(object);
    if (!o || o->kind == Kind::Dc || o->kind == Kind::Region || size < 0)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (o->kind == Kind::Font)
    {
        if (!buffer)
            return int(sizeof(LOGFONTA));
        const int n = std::min(size, int(sizeof(LOGFONTA)));
        std::memcpy(buffer, &static_cast<Font*>(o)->lf, size_t(n));
        return n;
    }
    auto* b = static_cast<Bitmap*>(o);
    // The stride is four bytes per pixel with no padding. The last field is the live pixel
    // address, not a copy.
    BITMAP bm{0, b->width, b->height, b->width * 4, 1, 32, b->bits};
    if (!buffer)
        return int(sizeof(BITMAP));
    const int n = std::min(size, int(sizeof(BITMAP)));
    std::memcpy(buffer, &bm, size_t(n));
    return n;
}

// Contexts are turned away, as DeleteDC must release what they hold. Regions cannot be selected,
// so their count stays zero and they go at once.
BOOL DeleteObject(HGDIOBJ object)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    GdiObject* o = find(object);
    if (!o || o->kind == Kind::Dc)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->stock)
        return TRUE;
    // Freeing a selected object would leave a context with a dead handle, so the caller must first
    // select something else or delete the context.
    if (o->selected > 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    removeObject(object);
    return TRUE;
}

BOOL DeleteDC(HDC handle)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    if (!dc)
        return FALSE;
    // Gives up the context's hold on both objects without deleting them; afterwards the caller can
    // delete its own font and bitmap.
    if (GdiObject* f = find(dc->font))
        f->selected--;
    if (GdiObject* b = find(dc->bitmap))
        b->selected--;
    removeObject(handle);
    return TRUE;
}

namespace platform_win
{
// The family of the face actually opened, which may differ from the name requested. Empty for a
// bad handle or a face without a name.
std::string GdiFontFamily(HFONT handle)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Font* font = findAs<Font>(handle, Kind::Font);
    if (!font || !font->faces[0].face->family_name)
        return {};
    return font->faces[0].face->family_name;
}

// Asks the matched face alone. A character that drawing would take from a fallback face gives
// false here.
bool GdiFontHasChar(HFONT handle, char32_t ch)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Font* font = findAs<Font>(handle, Kind::Font);
    return font && FT_Get_Char_Index(font->faces[0].face, ch) != 0;
}
} // namespace platform_win

namespace platform_win::detail
{
// Stores the region under a new handle, which DeleteObject later frees. The object is built before
// the lock is taken, to keep the locked part short.
HRGN gdiAddRegion(Region region)
{
    auto object = std::make_unique<RegionObject>();
    object->region = std::move(region);
    std::lock_guard<std::mutex> hold(gdi().lock);
    return static_cast<HRGN>(addObject(std::move(object)));
}

// Hands out a copy, so the caller can work on it after the lock is released; on failure out is
// left untouched.
bool gdiGetRegion(HRGN handle, Region& out)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    RegionObject* r = findAs<RegionObject>(handle, Kind::Region);
    if (!r)
        return false;
    out = r->region;
    return true;
}

// Replaces the contents while the handle stays the same, so others holding it see the new region
// on their next read.
bool gdiSetRegion(HRGN handle, Region region)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    RegionObject* r = findAs<RegionObject>(handle, Kind::Region);
    if (!r)
        return false;
    r->region = std::move(region);
    return true;
}
} // namespace platform_win::detail

namespace platform_win::detail
{
// A null clip lifts the limit, and drawing is again bounded by the bitmap alone. The rectangle is
// copied, so it need not outlive the call.
bool SetTextClip(HDC handle, const RECT* clip)
{
    std::lock_guard<std::mutex> hold(gdi().lock);
    Dc* dc = findAs<Dc>(handle, Kind::Dc);
    if (!dc)
        return false;
    dc->clipped = clip != nullptr;
    if (clip)
        dc->clip = *clip;
    return true;
}
} // namespace platform_win::detail
