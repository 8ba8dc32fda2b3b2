// The matrix texts of PartsBreak (partsmatrix.h).
#include "partsmatrix.h"

#include <cstdlib>
#include <string>

namespace partsmatrix
{
bool ParseFloats(const char* text, float* out, int n)
{
    int read = 0;
    const char* p = text;
    while (p && *p && read < n)
    {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p)
            break;
        out[read++] = float(v);
        p = end;
        if (!*p)
            break;
        // Exactly one separator goes: "1;2" gives both numbers, but "1;;2" stops after the first,
        // since strtod finds no number at the second ";".
        ++p;
    }
    return read == n;
}

D3DXMATRIX ReadOffsetText(const char* text)
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (text && *text)
        ParseFloats(text, &m._11, 16);
    return m;
}

D3DXMATRIX ReadMatrixText(const char* text)
{
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    float* element = &m._11;
    int count = 0;
    std::string piece;
    for (const char* p = text; p && count < 16; ++p)
    {
        if (*p && *p != ';')
        {
            piece.push_back(*p);
            continue;
        }
        // An empty piece uses up no element: "1;;2" puts 1 in _11 and 2 in _12. The terminating
        // zero closes the last piece too, so a text needs no trailing ";".
        if (!piece.empty())
            element[count++] = float(std::atof(piece.c_str()));
        piece.clear();
        if (!*p)
            break;
    }
    return m;
}
} // namespace partsmatrix
