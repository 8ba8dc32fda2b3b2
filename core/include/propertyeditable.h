#pragma once
// Objects whose properties an editor may change: asked for by
// IID_VIPropertyEditAble (QueryInterface2 on a script object), they make a
// property set (IPropertyExtraction) on demand.
#include <cstdint>

#include "comtypes.h"
#include "propertyextraction.h"
#include "vobject.h"

inline constexpr uint64_t IID_VIPropertyEditAble = qfxMakeId(0xEC7E9CAE, 0x473819D6);

// {EA9AC5EB-1D72-4DB4-9268-2295545CA460}
inline constexpr IID IID_IPropertyExtraction = {
    0xEA9AC5EB, 0x1D72, 0x4DB4, {0x92, 0x68, 0x22, 0x95, 0x54, 0x5C, 0xA4, 0x60}};

class VIPropertyEditAble : public VIUnknown
{
public:
    // A new property set of the object, holding one reference for the caller.
    virtual IPropertyExtraction* CreatePropertyExtraction() = 0;
};
