#pragma once
// Member-table pieces the scene and the post-render object share: the
// depth-blur fields they both store, the device's screen factors they both
// write, and the colour text they both take.
#include <string>

#include "lm3ddev.h"
#include "lmlscript.h"
#include "scrivomembers.h"

namespace lm3dwrites
{
// A distance stored as it is given.
template <class C, float C::*Field> bool RealWrite(C& c, script::MemberArgs& a)
{
    c.*Field = static_cast<float>(a.toDouble(0));
    return true;
}

// A screen factor goes into the device; without one the write is not taken.
template <class C, float (*Set)(float)> bool ScreenWrite(C&, script::MemberArgs& a)
{
    if (!LM3D_Device::GetDevice())
        return false;
    Set(static_cast<float>(a.toDouble(0)));
    return true;
}

// The first of up to four texts the value splits into (a colour text).
inline std::string FirstText(script::MemberArgs& a)
{
    VREF value = a.value(0);
    script::ARGS* args = LmlScript::GetArgument("ssss", value.get());
    std::string text;
    if (args && args->size() > 0 && (*args)[0])
        text = (*args)[0]->to_string().str();
    LmlScript::DelArgs(args);
    return text;
}
} // namespace lm3dwrites
