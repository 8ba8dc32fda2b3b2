#pragma once
// The projectile tables of the client database k_g_clinet.mdb, read in
// place: one record per row with every column the plug-in reads, already
// converted to the types the callers use.
//
// MsDefProps is opened as a row by key (column 0); MsInitPose, MsHitEffect
// and MsDefEmitter by select. Select texts are built from integers only, so
// no text of a row or a script ever reaches a query. Getters of the database
// answer 0 or an empty text for a column of another type; the readers keep
// that rule (an MsHitEffect effect stored as text reads as effect 0).
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace VMissile
{
inline constexpr const char* kClientDb = "k_g_clinet.mdb";

// Texts of this many characters or more do not fit the 63-character fields
// of a projectile row and count as empty.
inline constexpr size_t kShortTextCapacity = 64;

// One MsDefProps row (one projectile type).
struct MsPropsRow
{
    int32_t type = 0;            // column 0, the key
    std::string className;       // column 1; empty: the configured default
    float gravity = 0;           // column 2
    std::string modelFile;       // column 3
    std::string shaderFile;      // column 5
    int32_t lifetimeMs = 0;      // column 6
    float speed = 0;             // column 8
    std::string hitBoxText;      // column 9: length, radius (of three numbers)
    float radius = 0;            // column 10
    int32_t fuseMs = 0;          // column 11
    int32_t subPropsType = 0;    // column 12
    int32_t subPoseId = 0;       // column 13
    int32_t notifyServer = 0;    // column 16: "tosPropsTrigger" only when >= 0
    uint8_t dirCtlType = 0;      // column 19
    int32_t maxActivations = 0;  // column 21
    std::string soundFile;       // column 22
    float soundParam1 = 0;       // column 23
    float soundParam2 = 0;       // column 24
    int32_t retriggerMs = 0;     // column 25
};

// One MsInitPose row (one launch pose); a text column that is missing or
// holds fewer than three numbers is not "present".
struct MsInitPoseRow
{
    bool hasPosition = false;  // column 2
    bool hasDirection = false; // column 3
    bool hasUp = false;        // column 4
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, 0};
    float up[3] = {0, 0, 0};
};

// The first MsHitEffect row of a projectile type and a target type.
struct MsHitEffectRow
{
    int32_t removeDelayMs = 0; // column 3; negative: keep flying
    int32_t effect = 0;        // column 4; 0 fly-end effect, > 0 effect id, < 0 none
};

// One MsDefEmitter row (one emitter of a body).
struct MsEmitterRow
{
    int32_t emitterId = 0;     // column 2
    std::string bindingName;   // column 3; empty: none
    int32_t poseId = 0;        // column 4
    int32_t startDelayMs = 0;  // column 5; negative: never fires
    std::string localText;     // column 6: 16 numbers in row order; empty: identity
    float yawLimitDeg = 0;     // column 7
    float pitchLimitDeg = 0;   // column 8
};

// A select text: a fixed prefix in a 256-byte buffer, the number written
// right after it each time (the old digits are overwritten and the text
// ends after the new number).
class MsSelectText
{
public:
    explicit MsSelectText(const char* prefix);
    const char* with(int32_t value);
    const char* with(int32_t value, const char* infix, int32_t second);
    const char* text() const { return m_text; }

private:
    char m_text[256];
    size_t m_prefixLength;
};

// The select texts last built (what the database was last asked).
const char* lastInitPoseSelect();
const char* lastHitEffectSelect();
const char* lastEmitterSelect();

// The row of the type; false, out unchanged, when there is none.
bool readMsDefProps(int32_t type, MsPropsRow& out);
// The launch poses of an id, in result order.
std::vector<MsInitPoseRow> readMsInitPose(int32_t poseId);
// The first row of (projectile type, target type); false when there is none.
bool readMsHitEffect(int32_t propsType, int32_t targetType, MsHitEffectRow& out);
// The emitters of a body, in result order.
std::vector<MsEmitterRow> readMsDefEmitter(int32_t bodyId);
// Column 2 of the "mapareadef" row of the area (key column 3); false when
// there is no row.
bool readMapAreaName(int32_t areaId, std::string& name);
} // namespace VMissile
