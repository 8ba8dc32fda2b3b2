#pragma once
// The map AI file of one map: its numbered areas (offset, points, the
// rectangles NPCs may stand in), the area changes an NPC may make (purpose,
// from, to and the step texts that carry the change out) and the idle
// tables, with the lookups the brains ask of them.
//
// Only LoadAllMapInfo fills it. A load replaces the areas; change entries
// and idle tables are replaced only by a file that has their elements. An
// index a finder handed out stays meaningful until the next load.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "airegion.h"
#include "k3vector.h"
#include "qfxxmlfile.h"

// The value record of a named variable: two machine words.
struct AIVarValue
{
    intptr_t word0 = 0;
    intptr_t word1 = 0;
};

class IGetVar
{
public:
    virtual AIVarValue& GetVar(const char* name) = 0;
    virtual int GetId() = 0;

protected:
    ~IGetVar() = default;
};

// The default object with named variables: it knows none.
class AIObject : public IGetVar
{
public:
    virtual ~AIObject() = default;
    AIVarValue& GetVar(const char* name) override;
    int GetId() override { return vars[0]; }

    // The shared empty record every unknown name answers.
    static AIVarValue& EmptyValue();

    int32_t vars[4] = {0, 0, 0, 0};
};

// One area change: purpose, the areas it leaves and reaches, and its steps.
class Map_ChgAreaRgn : public AIObject
{
public:
    std::string type;
    int32_t from = 0;
    int32_t to = 0;
    std::vector<std::string> rawseq;
};

class AreaInfo
{
public:
    AreaInfo() = default;
    AreaInfo(const AreaInfo&) = delete;
    AreaInfo& operator=(const AreaInfo&) = delete;

    // False only for an "Area" without children.
    bool Load(const qfx_singlebyte::XmlNode* node);
    bool LoadPointList(const qfx_singlebyte::XmlNode* node);
    bool LoadValidRgn(const qfx_singlebyte::XmlNode* node);

    int32_t id = 0;
    K3Vector3 offset{0.0f, 0.0f, 0.0f};
    std::vector<K3Vector3> points;
    std::vector<std::unique_ptr<RectRgn>> validRgns;
};

class AIMap2
{
public:
    AIMap2() = default;
    AIMap2(const AIMap2&) = delete;
    AIMap2& operator=(const AIMap2&) = delete;
    virtual ~AIMap2() = default;

    // Reads the file through the runtime's file system; true when all of it
    // was read. A failure keeps what was read before it.
    bool LoadAllMapInfo(const char* path);
    // The area's offset from "mapareadef" of "k_g_clinet.mdb"; (0, 0, 0)
    // without the row or while the AI runs without a server.
    K3Vector3 GetAreaOffPos(int areaId) const;
    void ClearAreas() { areas.clear(); }
    bool LoadChgArea(const qfx_singlebyte::XmlNode* node);
    bool LoadIdleTable(const qfx_singlebyte::XmlNode* node);

    // A random one of the entries that match, as an index; -1 (traced) when
    // none does. The position is not used.
    int FindAreaRoute(const K3Vector3& position, int fromArea, int toArea, const char* purpose) const;
    // The same, whatever area the entry reaches; -1 untraced.
    int FindChgAreaFrom(const char* purpose, int fromArea) const;
    // Null for an index outside the list: a route number kept across a
    // reload of the file means no route.
    const Map_ChgAreaRgn* GetChgArea(int index) const;
    const char* GetIdleTable(int id) const;

    std::vector<std::unique_ptr<AreaInfo>> areas;
    std::map<int32_t, std::string> idleTables;
    std::vector<Map_ChgAreaRgn> chgAreas;

private:
    int Pick(const std::vector<int>& found) const;
};

// The attribute "pos" of a node as three numbers "x,y,z"; anything else is
// noted in a box and gives (0, 0, 0).
K3Vector3 ParseVector3(const qfx_singlebyte::XmlNode* node);

// The file title of a path (no folder, no last extension), in one buffer
// shared by every caller until the next call; null for an empty path or one
// that ends with a separator.
const char* GetFileTitle(const char* path);
