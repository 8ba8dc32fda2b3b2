// The projectile tables (mstables.h).
#include "mstables.h"

#include <cstdio>
#include <cstring>

#include "mscommon.h"
#include "tbdata.h"

namespace VMissile
{
namespace
{
// An overlong text is dropped whole rather than cut, so a file name never turns into a different
// one: 63 characters pass, 64 give an empty string.
std::string shortText(const char* text)
{
    if (!text)
        return {};
    const size_t n = std::strlen(text);
    return n >= kShortTextCapacity ? std::string() : std::string(text, n);
}

std::string anyText(const char* text)
{
    return text ? std::string(text) : std::string();
}

// Parses into a local array so that out changes only when all three numbers were read: "1,0.2,0"
// fills it, "1,0.2" returns false and leaves it alone.
bool readThree(const char* text, float (&out)[3])
{
    float v[3] = {0, 0, 0};
    if (!text || !*text || !parseFloatList(text, 3, v))
        return false;
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    return true;
}

// The static buffer outlives each query, which lets lastInitPoseSelect show the text afterwards;
// before the first query that text is the bare prefix.
MsSelectText& initPoseSelect()
{
    static MsSelectText t("SELECT * FROM MsInitPose WHERE Id=");
    return t;
}

MsSelectText& hitEffectSelect()
{
    static MsSelectText t("SELECT * FROM MsHitEffect WHERE IdProps=");
    return t;
}

MsSelectText& emitterSelect()
{
    static MsSelectText t("SELECT * FROM MsDefEmitter WHERE IdBody=");
    return t;
}
} // namespace

MsSelectText::MsSelectText(const char* prefix)
{
    m_prefixLength = std::strlen(prefix);
    // The cap leaves 56 of the 256 bytes for what follows. The longest tail built here, two
    // numbers of up to 11 characters around the 14 of " AND IdTarget=", needs 37 with its
    // terminator.
    if (m_prefixLength > 200)
        m_prefixLength = 200;
    std::memcpy(m_text, prefix, m_prefixLength);
    m_text[m_prefixLength] = '\0';
}

// The result points into this object's own buffer, so the next call of either overload rewrites
// it; use or copy it before then.
const char* MsSelectText::with(int32_t value)
{
    std::snprintf(m_text + m_prefixLength, sizeof(m_text) - m_prefixLength, "%d", int(value));
    return m_text;
}

const char* MsSelectText::with(int32_t value, const char* infix, int32_t second)
{
    // For the values 7 and 2, readMsHitEffect gets a text ending in "IdProps=7 AND IdTarget=2".
    std::snprintf(m_text + m_prefixLength, sizeof(m_text) - m_prefixLength, "%d%s%d", int(value), infix,
                  int(second));
    return m_text;
}

const char* lastInitPoseSelect()
{
    return initPoseSelect().text();
}

const char* lastHitEffectSelect()
{
    return hitEffectSelect().text();
}

const char* lastEmitterSelect()
{
    return emitterSelect().text();
}

bool readMsDefProps(int32_t type, MsPropsRow& out)
{
    int32_t key = type;
    TBDATA::CDBRow row(kClientDb, "MsDefProps", 0, &key, 0);
    if (!row.IsValid())
        return false;
    // Filled locally and moved out at the end, after the validity check has passed.
    MsPropsRow r;
    r.type = row.GetInt(0);
    r.className = shortText(row.GetString(1));
    r.gravity = row.GetFloat(2);
    r.modelFile = shortText(row.GetString(3));
    r.shaderFile = shortText(row.GetString(5));
    r.lifetimeMs = row.GetInt(6);
    r.speed = row.GetFloat(8);
    // Kept as unparsed text, without the length limit of the name and file columns.
    r.hitBoxText = anyText(row.GetString(9));
    r.radius = row.GetFloat(10);
    r.fuseMs = row.GetInt(11);
    r.subPropsType = row.GetInt(12);
    r.subPoseId = row.GetInt(13);
    r.notifyServer = row.GetInt(16);
    r.dirCtlType = row.GetByte(19);
    r.maxActivations = row.GetInt(21);
    r.soundFile = shortText(row.GetString(22));
    // The sound parameters stay 0 without a usable sound file, which includes a file name too long
    // for shortText.
    if (!r.soundFile.empty())
    {
        r.soundParam1 = row.GetFloat(23);
        r.soundParam2 = row.GetFloat(24);
    }
    r.retriggerMs = row.GetInt(25);
    out = std::move(r);
    return true;
}

std::vector<MsInitPoseRow> readMsInitPose(int32_t poseId)
{
    std::vector<MsInitPoseRow> rows;
    TBDATA::CDBTable table;
    table.Select(kClientDb, initPoseSelect().with(poseId), nullptr, true);
    const int n = table.GetRowCount();
    for (int i = 0; i < n; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        MsInitPoseRow r;
        if (row)
        {
            r.hasPosition = readThree(row->GetString(2), r.position);
            r.hasDirection = readThree(row->GetString(3), r.direction);
            r.hasUp = readThree(row->GetString(4), r.up);
        }
        // A row that cannot be fetched still adds an entry with no part present, so the result has
        // as many entries as the query had rows.
        rows.push_back(r);
    }
    return rows;
}

bool readMsHitEffect(int32_t propsType, int32_t targetType, MsHitEffectRow& out)
{
    TBDATA::CDBTable table;
    table.Select(kClientDb, hitEffectSelect().with(propsType, " AND IdTarget=", targetType), nullptr, true);
    // Further matching rows are ignored, and out is written only once a row is in hand.
    if (table.GetRowCount() < 1)
        return false;
    xref<TBDATA::CDBRow> row = table.GetRow(0);
    if (!row)
        return false;
    out.removeDelayMs = row->GetInt(3);
    out.effect = row->GetInt(4);
    return true;
}

std::vector<MsEmitterRow> readMsDefEmitter(int32_t bodyId)
{
    std::vector<MsEmitterRow> rows;
    TBDATA::CDBTable table;
    table.Select(kClientDb, emitterSelect().with(bodyId), nullptr, true);
    const int n = table.GetRowCount();
    for (int i = 0; i < n; ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        // Unlike the launch poses, a row that cannot be fetched is left out, so the result may be
        // shorter than the row count.
        if (!row)
            continue;
        MsEmitterRow r;
        r.emitterId = row->GetInt(2);
        r.bindingName = anyText(row->GetString(3));
        r.poseId = row->GetInt(4);
        r.startDelayMs = row->GetInt(5);
        r.localText = anyText(row->GetString(6));
        r.yawLimitDeg = row->GetFloat(7);
        r.pitchLimitDeg = row->GetFloat(8);
        rows.push_back(std::move(r));
    }
    return rows;
}

bool readMapAreaName(int32_t areaId, std::string& name)
{
    int32_t key = areaId;
    // The third argument is the key column: 3 here, while MsDefProps is opened by column 0.
    TBDATA::CDBRow row(kClientDb, "mapareadef", 3, &key, 0);
    if (!row.IsValid())
        return false;
    // A row whose name column is empty still returns true, so callers that need a name must check
    // the text as well.
    name = anyText(row.GetString(2));
    return true;
}
} // namespace VMissile
