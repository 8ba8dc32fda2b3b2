#pragma once
// The part of GDI that text uses: fonts, memory device contexts, 32-bit DIB
// sections, text extents and TextOutA/W, over FreeType and fontconfig.
//
// How a LOGFONTA becomes a face:
// - lfFaceName is GBK; it is converted to UTF-8 and matched through
//   fontconfig with Chinese (zh-cn) as the preferred language, so "宋体" and
//   its kin reach an installed CJK face. A character the matched face lacks
//   comes from the next face fontconfig offers that has it (by its charset).
// - "宋体" (and "新宋体", "SimSun", "NSimSun") have half-width single-byte
//   characters, which layouts rely on: they are matched to an installed CJK
//   face with half-width Latin letters ("WenQuanYi Zen Hei Mono", else "Noto
//   Sans Mono CJK SC"), sized with its em as the cell height as theirs is.
// - lfHeight > 0 is the cell height: ascent plus descent of the sized face.
//   lfHeight < 0 is the character height (the em size in pixels). 0 means a
//   cell height of 16.
// - lfWidth != 0 sets the average width of a single-byte character (the
//   face's OS/2 average width, else the advance of 'x'); 0 keeps the face's
//   proportions.
// - lfWeight >= 600 is bold: the bold face when fontconfig has one, else the
//   outlines are emboldened (advances grow by the emboldening strength).
//   lfItalic slants (the italic face, else a shear of 0.2). lfUnderline draws
//   the face's underline in the text colour. lfStrikeOut, lfCharSet and the
//   precision, quality and pitch fields are accepted and do not change the
//   result. lfEscapement other than 0 is not supported: it is traced and the
//   text runs horizontally.
// - Metrics: tmHeight = tmAscent + tmDescent of the sized face; tmMaxCharWidth
//   its largest advance; tmAveCharWidth as lfWidth above. Text extents are the
//   sum of the characters' advances (no kerning); their height is tmHeight.
// - Texts are GBK, converted to Unicode through codepage; a byte pair that
//   does not convert draws nothing and takes no room, nor does a lead byte
//   that ends the text. The wide forms (the W functions) take UTF-16: a
//   surrogate pair is one character, a lone surrogate draws nothing and
//   takes no room. CreateFontIndirectW matches its UTF-16 face name as the
//   A form matches its GBK one; the font's LOGFONTA (GetObjectA) holds the
//   name in GBK.
// - TextOutA draws into the DIB section selected into the context, at (x, y)
//   the top left of the text cell (baseline at y + tmAscent). With the
//   background mode OPAQUE it first paints the text cell in the background
//   colour. A pixel is background (or what was there, outside the cell or in
//   TRANSPARENT mode) and text colour mixed by the glyph's coverage, with the
//   alpha byte 0: white on black puts the coverage in every colour byte.
// - Only the mapping mode MM_TEXT exists; SetMapMode refuses others.
//
// Handles are table entries with a generation count: a stale or wrong-kind
// handle is refused (ERROR_INVALID_HANDLE), never followed. The functions may
// be called from any thread; one lock serialises them.
#include <cstdint>
#include <string>

#include "platformwin_api.h"
#include "wintypes.h"

using COLORREF = DWORD;
using HGDIOBJ = void*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(c) ((BYTE)(c))
#define GetGValue(c) ((BYTE)(((WORD)(c)) >> 8))
#define GetBValue(c) ((BYTE)((c) >> 16))
#define CLR_INVALID 0xFFFFFFFFu

#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_SEMIBOLD 600
#define FW_BOLD 700
#define DEFAULT_CHARSET 1
#define GB2312_CHARSET 134
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define PROOF_QUALITY 2
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2

#define TRANSPARENT 1
#define OPAQUE 2
#define MM_TEXT 1
#define SYSTEM_FONT 13
#define BI_RGB 0u
#define DIB_RGB_COLORS 0u
#define OBJ_FONT 6
#define OBJ_BITMAP 7

struct LOGFONTA
{
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};

struct LOGFONTW
{
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    WCHAR lfFaceName[LF_FACESIZE];
};

struct TEXTMETRICA
{
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct TEXTMETRICW
{
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    WCHAR tmFirstChar;
    WCHAR tmLastChar;
    WCHAR tmDefaultChar;
    WCHAR tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // negative: rows top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD
{
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

PLATFORMWIN_API HFONT CreateFontIndirectA(const LOGFONTA* font);
PLATFORMWIN_API HFONT CreateFontIndirectW(const LOGFONTW* font);
// A memory context (the argument is ignored: there is no screen); it starts
// with the system font, a 1 x 1 bitmap, black text on white, OPAQUE, MM_TEXT.
PLATFORMWIN_API HDC CreateCompatibleDC(HDC dc);
// The object of the same kind selected before, or null on failure.
PLATFORMWIN_API HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
PLATFORMWIN_API COLORREF SetTextColor(HDC dc, COLORREF colour);
PLATFORMWIN_API COLORREF SetBkColor(HDC dc, COLORREF colour);
PLATFORMWIN_API int SetBkMode(HDC dc, int mode);
PLATFORMWIN_API int SetMapMode(HDC dc, int mode);
PLATFORMWIN_API BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
PLATFORMWIN_API BOOL GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
PLATFORMWIN_API BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
PLATFORMWIN_API BOOL GetTextExtentPoint32W(HDC dc, LPCWSTR text, int length, SIZE* size);
// The extent of a text whose tabs move the pen to the next tab stop: the
// height in the high 16 bits, the width in the low 16 bits (at most
// 0xFFFF); 0 on failure. Without stops (count 0 or a null array) a stop
// lies at every 8 average character widths; with one, at every multiple
// of it; with more, at each (negative values count by their size), and
// past the last at every 8 average character widths again.
PLATFORMWIN_API DWORD GetTabbedTextExtentA(HDC dc, LPCSTR text, int length, int tabCount,
                                           const int* tabStops);
PLATFORMWIN_API DWORD GetTabbedTextExtentW(HDC dc, LPCWSTR text, int length, int tabCount,
                                           const int* tabStops);
// Only 32 bits a pixel, BI_RGB; the bits are zeroed. section and offset must
// be null and 0.
PLATFORMWIN_API HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits,
                                         HANDLE section, DWORD offset);
PLATFORMWIN_API BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
PLATFORMWIN_API BOOL TextOutW(HDC dc, int x, int y, LPCWSTR text, int length);
// A font gives its LOGFONTA, a bitmap its BITMAP; with a null buffer the size.
PLATFORMWIN_API int GetObjectA(HGDIOBJ object, int size, void* buffer);
// SYSTEM_FONT only; stock objects survive DeleteObject.
PLATFORMWIN_API HGDIOBJ GetStockObject(int which);
// Refused (FALSE) while the object is selected into a context.
PLATFORMWIN_API BOOL DeleteObject(HGDIOBJ object);
PLATFORMWIN_API BOOL DeleteDC(HDC dc);

// Regions: sets of pixels kept as GDI keeps them (bands of rows, each a list
// of spans), so GetRegionData gives the same rectangles for the same pixels
// however the region was built. Regions are GDI objects: DeleteObject frees
// them; GetObjectA and SelectObject refuse them.
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5
// Region kinds (what CombineRgn, GetRgnBox and GetWindowRgn answer).
#define RGN_ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
#define RDH_RECTANGLES 1u

struct RGNDATAHEADER
{
    DWORD dwSize; // sizeof(RGNDATAHEADER)
    DWORD iType;  // RDH_RECTANGLES
    DWORD nCount; // rectangles in Buffer
    DWORD nRgnSize;
    RECT rcBound;
};

struct RGNDATA
{
    RGNDATAHEADER rdh;
    char Buffer[1]; // nCount RECTs
};

struct XFORM
{
    float eM11;
    float eM12;
    float eM21;
    float eM22;
    float eDx;
    float eDy;
};

PLATFORMWIN_API HRGN CreateRectRgn(int left, int top, int right, int bottom);
PLATFORMWIN_API HRGN CreateRectRgnIndirect(const RECT* rect);
// count is the size of data in bytes; it must hold the header and nCount
// rectangles. Only the identity transform (null) is taken.
PLATFORMWIN_API HRGN ExtCreateRegion(const XFORM* xform, DWORD count, const RGNDATA* data);
// dest may be one of the sources. RGN_COPY ignores src2. The kind of the
// result, or RGN_ERROR.
PLATFORMWIN_API int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode);
// With a null buffer (or one too small) the size needed in bytes; otherwise
// the header and the rectangles, and that size. 0 on failure.
PLATFORMWIN_API DWORD GetRegionData(HRGN region, DWORD count, RGNDATA* data);
PLATFORMWIN_API BOOL EqualRgn(HRGN a, HRGN b);
PLATFORMWIN_API BOOL PtInRegion(HRGN region, int x, int y);
PLATFORMWIN_API int GetRgnBox(HRGN region, RECT* box);

namespace platform_win
{
// What fontconfig matched for a font: the UTF-8 family name of its first
// face, and whether that face itself has a character. For tests and traces.
PLATFORMWIN_API std::string GdiFontFamily(HFONT font);
PLATFORMWIN_API bool GdiFontHasChar(HFONT font, char32_t ch);
} // namespace platform_win
