// Grass: a render-able with nothing of its own to draw. Pages still give it
// the two methods of the system's grass; they configure nothing here.
#include "lm3dfmodel.h"

LM3D_Grass::LM3D_Grass() = default;

LM3D_Grass::~LM3D_Grass() = default;

const script::MemberTable& LM3D_Grass::scriptMemberTable()
{
    using M = script::Members<LM3D_Grass>;
    using script::MemberArgs;
    using script::Ret;
    static const script::MemberTable t = script::MemberTable::make<LM3D_Grass, LM3D_RenderAble>({
        M::method("instcolors", [](LM3D_Grass&, MemberArgs&) { return Ret::ok(); })
            .doc("(any arguments) accepted; does nothing"),
        M::method("typetex", [](LM3D_Grass&, MemberArgs&) { return Ret::ok(); })
            .doc("(any arguments) accepted; does nothing"),
    });
    return t;
}
