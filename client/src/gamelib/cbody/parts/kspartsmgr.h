#pragma once
// KsPartsMgr ("KsPartsMgr"): the breakable parts of a character, a named
// child of the character beside its body, model, physics body and
// collision volumes.
//
// "SETBODYID" reads the parts database of the role (rolescp column 6) and
// makes one KsPart per partsdef row; the whole-body part 100 is made on its
// first "AddUp" from the parts_criticaldef rows of part 100. Damage goes to
// a part's accumulator of its type; an overflow with an outside script
// tells the group (_stocPartsAmount) and runs the script on the character;
// each instance that hears it runs the part's client reaction when the
// received sum reaches its maximum.
//
// The same class serves every instance of the character in its group.
// Breaking a part off is an exchange between the instances: "BreakInfo"
// queues the part's PartsBreak row and tells the group (_stocPartsBreaken);
// the client that runs the NPC's thinking answers where the piece lies
// (_ctosPartsBreakenRep, the body's matrix when a wall stands between the
// body and the part's bone, else the bone's); the instance whose oldest
// queued break the answer matches tells the group to remove the part
// (_stocPartsDel) and spawns the piece through the map script; every
// instance then hides the part, its collision volumes and its hit boxes.
//
// Server and peer messages are outside input: a payload shorter than its
// fields is ignored with a trace. Main thread only.
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "d3dx9math.h"
#include "item.h"
#include "kspart.h"
#include "partsinterface.h"
#include "scrivomembers.h"
#include "tbdata.h"

class KsPartsMgr : public Item, public partsInterface
{
    LUMO_SCRIPT_CLASS(KsPartsMgr, "KsPartsMgr", Item, Item)
    SCRIVO_MEMBER_TABLE(KsPartsMgr, Item)

public:
    // The part made on demand for damage to the whole body.
    static constexpr int32_t kWholeBody = 100;
    // The child index a named manager takes in its character.
    static constexpr int kChildIndex = 34;

    KsPartsMgr();
    KsPartsMgr(const KsPartsMgr&) = delete;
    KsPartsMgr& operator=(const KsPartsMgr&) = delete;
    ~KsPartsMgr() override;

    void OnCreated() override;
    void update() override;
    long netFun(int id, const char* data, IOMSG* msg) override;
    // The messages netFun handles.
    static std::span<const int> netFunIds();

    // ---- partsInterface ----
    void Addup(int32_t partId, int32_t type, float amount) override;
    float GetResist(int32_t partId, int32_t type) override;

    // "SETBODYID": the role's parts database and its parts. A name shorter
    // than 3 characters (no rolescp row included) loads no parts.
    void SetBodyId(int32_t bodyId);
    // Adds the parts of partsdef whose ids are new; existing parts stay.
    void InitParts();
    // A received sum of an overflow: the part's client reaction when the
    // whole number reaches its maximum.
    void OnPartsAmount(int32_t partId, int32_t type, float sum);

    // ---- breaking ----
    // Queues the part's PartsBreak row and tells the group; nothing without
    // a row.
    void SendMsgBreak(int32_t partId);
    // On the client that thinks for the NPC: answers the piece's pose.
    void ReplyForBreak(int32_t partId);
    // On the instance that queued the break: the answer for its oldest break
    // removes the part in the group and spawns the piece.
    void OnBreakReply(int32_t partId, const D3DXMATRIX& pose);
    // On every instance: hides the part, removes its volumes and hit boxes.
    void DelBreakPart(int32_t partId);
    void GenBreakObj(const TBDATA::CDBRow& row, int32_t areaId, float scale, const D3DXMATRIX& m, Item* mapScript);
    void GenNpc(const TBDATA::CDBRow& row, int32_t areaId, float scale, const D3DXMATRIX& m, Item* mapScript);
    // Reads numbers one after another (strtod), skipping one character after
    // each, into out until n are read or the text ends; true when exactly n
    // were read. Elements not read keep their values.
    static bool ParseFloats(const char* text, float* out, int n);
    // A ";"-separated matrix text (atof each, at most 16 numbers) over the
    // identity; the identity for an empty or null text.
    static D3DXMATRIX ReadMatrixText(const char* text);
    // The bone-relative offset text of PartsBreak (ParseFloats over the
    // identity).
    static D3DXMATRIX ReadOffsetText(const char* text);
    size_t QueuedBreaks() const { return m_queBreak.size(); }
    // The part id of the oldest queued break; -1 when none.
    int32_t OldestBreak() const;

    KsPart* FindPart(int32_t partId) const;
    size_t PartCount() const { return m_vecParts.size(); }
    const std::string& DbName() const { return m_strDbName; }
    void SetDbName(std::string name) { m_strDbName = std::move(name); }
    int32_t BodyId() const { return m_iBodyId; }
    bool Stopped() const { return m_bStopAddup; }
    void SetStopped(bool on) { m_bStopAddup = on; }

private:
    std::vector<std::unique_ptr<KsPart>> m_vecParts;
    std::string m_strDbName;
    xref<TBDATA::CDBTable> m_tblPartsDef;
    int32_t m_iBodyId = 0;
    std::deque<xref<TBDATA::CDBRow>> m_queBreak;
    bool m_bStopAddup = false;
};
