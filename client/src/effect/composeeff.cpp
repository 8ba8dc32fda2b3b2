#include "effect/composeeff.h"

uint32_t& EffectColor()
{
    static uint32_t color = 0;
    return color;
}

const std::string& PickComposeFile(const ComposeEffItemDef& def)
{
    return def.sSrc;
}

float DrawBetween(float a, float)
{
    return a;
}

K3Matrix4 ComposeOffset(const ComposeEffItemDef& def)
{
    return def.mat;
}

ComposeEff::ComposeEff(EffUserMgr* owner, Item* groupItem) : EffUserInterface(owner), m_pGroupItem(groupItem)
{
}

ComposeEff::~ComposeEff() = default;

bool ComposeEff::Init(const char*, const char*, SubEffectInterface*, const SubEffBindInfo*, LM3D_SkinModel*,
                      const K3Matrix4*, int)
{
    return false;
}

void ComposeEff::SetVisible(bool) {}

void ComposeEff::SetParentMatrix(const K3Matrix4& matrix)
{
    m_ParentMatrix = matrix;
}

SubComposeEff::SubComposeEff(EffUserMgr* owner, Item* groupItem)
    : EffUserInterface(owner), m_pGroupItem(groupItem)
{
}

SubComposeEff::~SubComposeEff() = default;

void SubComposeEff::Start(const ComposeEffItemDef& def, SubEffectInterface* listener,
                          const SubEffBindInfo* bind, LM3D_SkinModel* target, const K3Matrix4* parentMatrix,
                          float timeScale)
{
    m_Def = def;
    m_pListener = listener;
    m_pBind = bind;
    m_pTarget = target;
    m_pParentMatrix = parentMatrix;
    m_fTimeScale = timeScale;
}

void SubComposeEff::Update(int, unsigned) {}

void SubComposeEff::SetAlpha(float) {}

void SubComposeEff::SetVisible(bool visible)
{
    m_bVisible = visible ? 1 : 0;
}

void SubComposeEff::PlaceAgain() {}

void SubComposeEff::CreateItem(const std::string&) {}

int SubComposeEff::Place(LM3D_Movable*, bool)
{
    return 0;
}
