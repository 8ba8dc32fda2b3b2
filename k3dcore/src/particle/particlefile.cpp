// The particle system's keys of the particle file ("KMS PART").
//
// Load reads every value into a copy first and takes it over only when the
// whole node was read: a value stored under another XBC type throws the
// core's bad-cast error from the middle of the read, and the system must
// then be as it was. Absent keys read as zero; the saved particles, their
// count and the clock are never read back (a loaded system starts empty).
#include "k3dparticle.h"
#include "xbcfile.h"

namespace k3d
{
namespace
{
// Two packed floats that Read2 and Write2 hand to the node's data calls. The stored bytes follow
// this layout and not that of K3Vector2, so reordering or retyping x and y would change what
// existing files mean.
struct Pair
{
    float x, y;
};
// The three-float counterpart, used for Interval, MaxCount and the estimated size; the same care
// about layout applies.
struct Triple
{
    float x, y, z;
};

// The result of GetValueData is not looked at, so the zero start value is what a missing key
// yields.
K3Vector2 Read2(XbcNode* node, const char* key)
{
    Pair v{0, 0};
    node->GetValueData(key, v);
    return K3Vector2(v.x, v.y);
}
K3Vector3 Read3(XbcNode* node, const char* key)
{
    Triple v{0, 0, 0};
    node->GetValueData(key, v);
    return K3Vector3(v.x, v.y, v.z);
}
// Load cannot tell a missing key from a stored 0 through this helper, because both come back as 0.
float ReadF(XbcNode* node, const char* key)
{
    float v = 0;
    node->GetValueF(key, v);
    return v;
}
uint32_t ReadU(XbcNode* node, const char* key)
{
    uint32_t v = 0;
    node->GetValueDW(key, v);
    return v;
}
// Copies into the layout that Read2 fills, so the two have to change together.
void Write2(XbcNodeWriter* node, const char* key, const K3Vector2& v)
{
    node->SetValueData(key, Pair{v.x, v.y});
}
void Write3(XbcNodeWriter* node, const char* key, const K3Vector3& v)
{
    node->SetValueData(key, Triple{v.x, v.y, v.z});
}

// The description with every absent key zero.
_ParticleEmitInfo ReadEmitInfo(XbcNode* node)
{
    // The key strings must match those in Save letter for letter. A misspelt key would not fail,
    // it would quietly read as zero.
    _ParticleEmitInfo ei;
    ei.fAngle = ReadF(node, "ei.fAngle");
    ei.fAngleAdd = ReadF(node, "ei.fAngleAdd");
    ei.fAngleSpeed = ReadF(node, "ei.fAngleSpeed");
    ei.fAngleSpeedAdd = ReadF(node, "ei.fAngleSpeedAdd");
    ei.fAngleAcc = ReadF(node, "ei.fAngleAcc");
    ei.fAngleAccAdd = ReadF(node, "ei.fAngleAccAdd");
    ei.vSize = Read2(node, "ei.vSize");
    ei.vSizeAdd = Read2(node, "ei.vSizeAdd");
    ei.fSizeScale = ReadF(node, "ei.fSizeScale");
    ei.vSizeEnd = Read2(node, "ei.vSizeEnd");
    ei.vSizeEndAdd = Read2(node, "ei.vSizeEndAdd");
    ei.fSizeEndScale = ReadF(node, "ei.fSizeEndScale");
    ei.fLife = ReadF(node, "ei.fLife");
    ei.fLifeAdd = ReadF(node, "ei.fLifeAdd");
    ei.vEstimateSize = Read3(node, "ei.vEstimateSize");
    return ei;
}
} // namespace

// Works in two stages, reads into locals and then assignments. Null or a node with another magic
// returns 0 with nothing changed; an exception from a read passes through to the caller.
int _Particle::Load(XbcNode* node)
{
    if (!node)
        return 0;
    int64_t magic = 0;
    node->GetMagic(magic);
    if (magic != kParticleMagic)
        return 0;
    const _ParticleEmitInfo info = ReadEmitInfo(node);
    const float initTime = ReadF(node, "InitTime");
    const K3Vector3 interval = Read3(node, "Interval");
    const float emitterLife = ReadF(node, "EmitterLife");
    const K3Vector3 maxCount = Read3(node, "MaxCount");
    const uint32_t detail = ReadU(node, "DetailLevel");
    const uint32_t aniX = ReadU(node, "AniXCount");
    const uint32_t aniY = ReadU(node, "AniYCount");
    const uint32_t matrixType = ReadU(node, "MatrixType");
    // Read as a signed int because Save writes it with SetValueI. The getter and setter types have
    // to agree, as a value stored under another type throws.
    int32_t saveVertex = 0;
    node->GetValueI("SaveVertex", saveVertex);
    // The id is stored signed and cast back, which keeps its bits: d8a5ff8e47d0e962 is negative as
    // an int64_t and returns to the same id as a uint64_t.
    int64_t emitId = 0;
    node->GetValueI64("EmitId", emitId);
    XbcNode* emitterNode = node->GetNode("Emitter");
    // The new emitter is filled while only this local reference holds it. If its Load throws, the
    // reference drops it and m_pEmitter still has the old one.
    REF<_ParticleEmitter> emitter;
    if (emitterNode)
    {
        emitter = _ParticleEmitter::CreateEmitter(uint64_t(emitId));
        if (emitter)
            emitter->Load(emitterNode);
    }

    // No key is read from here on, so a wrongly typed value can no longer interrupt the takeover.
    m_EmitInfo = info;
    m_fInitTime = initTime;
    m_vInterval = interval;
    m_fEmitterLife = emitterLife;
    m_vMaxCount = maxCount;
    m_dwDetailLevel = detail;
    m_dwAniXCount = aniX;
    m_dwAniYCount = aniY;
    m_dwMatrixType = matrixType;
    m_bSaveVertex = saveVertex;
    // Without the child the emitter stays; an unknown type leaves none.
    if (emitterNode)
    {
        // The fresh emitter has not been given the system's world matrix yet. The test uses the
        // matrix type just loaded, so m_dwMatrixType must be assigned before this.
        m_pEmitter = emitter;
        if (m_pEmitter && m_dwMatrixType == 0)
            m_pEmitter->SetMatrix(m_matWorld);
    }
    // Comes last because the restart has to start from the loaded values.
    InitObjects();
    return 1;
}

// Returns 0 for a null node. Without an emitter neither EmitId nor the Emitter child is written,
// and Load of such a node keeps the emitter it already has.
int _Particle::Save(XbcNodeWriter* node) const
{
    if (!node)
        return 0;
    node->SetMagic(kParticleMagic);
    if (m_pEmitter)
    {
        node->SetValueI64("EmitId", int64_t(m_pEmitter->get_EmitId()));
        m_pEmitter->Save(node->AddNode("Emitter"));
    }
    const _ParticleEmitInfo& ei = m_EmitInfo;
    node->SetValueF("ei.fAngle", ei.fAngle);
    node->SetValueF("ei.fAngleAdd", ei.fAngleAdd);
    node->SetValueF("ei.fAngleSpeed", ei.fAngleSpeed);
    node->SetValueF("ei.fAngleSpeedAdd", ei.fAngleSpeedAdd);
    node->SetValueF("ei.fAngleAcc", ei.fAngleAcc);
    node->SetValueF("ei.fAngleAccAdd", ei.fAngleAccAdd);
    Write2(node, "ei.vSize", ei.vSize);
    Write2(node, "ei.vSizeAdd", ei.vSizeAdd);
    node->SetValueF("ei.fSizeScale", ei.fSizeScale);
    Write2(node, "ei.vSizeEnd", ei.vSizeEnd);
    Write2(node, "ei.vSizeEndAdd", ei.vSizeEndAdd);
    node->SetValueF("ei.fSizeEndScale", ei.fSizeEndScale);
    node->SetValueF("ei.fLife", ei.fLife);
    node->SetValueF("ei.fLifeAdd", ei.fLifeAdd);
    Write3(node, "ei.vEstimateSize", ei.vEstimateSize);
    node->SetValueF("InitTime", m_fInitTime);
    Write3(node, "Interval", m_vInterval);
    node->SetValueF("EmitterLife", m_fEmitterLife);
    Write3(node, "MaxCount", m_vMaxCount);
    node->SetValueDW("DetailLevel", m_dwDetailLevel);
    node->SetValueDW("AniXCount", m_dwAniXCount);
    node->SetValueDW("AniYCount", m_dwAniYCount);
    node->SetValueDW("MatrixType", m_dwMatrixType);
    node->SetValueI("SaveVertex", m_bSaveVertex);
    if (m_bSaveVertex)
    {
        node->SetValueF("TimeNow", m_fTimeNow);
        int32_t count = 0;
        // The grains go behind whatever the node's data already holds, as raw memory images, so
        // their format follows the layout of _ParticleGrain.
        node->m_data.Seek(0, VFile_Base::end);
        ForEachLive(
            [&](const _ParticleGrain& grain)
            {
                node->m_data.Write(&grain, sizeof(grain));
                ++count;
            });
        // The count is taken in the same walk that writes the grains, so it matches the number of
        // records and is known only now.
        node->SetValueI("VertexCount", count);
    }
    return 1;
}
} // namespace k3d
