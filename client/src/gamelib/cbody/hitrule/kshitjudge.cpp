// From which side a blow came and how the body's current state reacts to
// it (kshitrule.h). The numbers follow the designers' tables: angles are
// truncated to whole degrees where the tables were tuned on whole degrees,
// and pi is the single-precision value throughout.
#include <cmath>
#include <cstdlib>

#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "ixprobe.h"
#include "kscutil.h"
#include "kshitrule.h"
#include "posmgrinterface.h"
#include "toolset.h"

namespace
{
constexpr float kPi = 3.1415927f;
constexpr float kDegPerRad = 180.0f / kPi;

// (int x) mod 360, truncating toward zero: the sign is x's.
int Mod360(float x)
{
    // The fraction is dropped before the remainder is taken: 359.9 gives 359 and -450.5 gives -90.
    return int(x) % 360;
}
// The same, moved into [0, 360).
int Wrap360(float x)
{
    // For example -30.7 becomes -30 and then 330.
    const int r = Mod360(x);
    return r < 0 ? r + 360 : r;
}

// Pieces of text at any of the separators, empty ones dropped.
std::vector<std::string> Pieces(const std::string& text, char separator)
{
    // Since empty pieces are dropped, positions can shift: ";5" yields the single piece "5".
    // Callers that go by the number of pieces see one, not two.
    std::vector<std::string> out;
    std::string cur;
    for (char c : text)
    {
        if (c == separator)
        {
            if (!cur.empty())
                out.push_back(cur);
            cur.clear();
        }
        else
            cur += c;
    }
    if (!cur.empty())
        out.push_back(cur);
    return out;
}

std::vector<int> Ints(const std::string& text, char separator)
{
    std::vector<int> out;
    // A piece that does not start with a number counts as 0, so "12,,x" gives 12 and 0.
    for (const std::string& p : Pieces(text, separator))
        out.push_back(std::atoi(p.c_str()));
    return out;
}

const char* Text(const xref<TBDATA::CDBRow>& row, int column)
{
    return row && row->IsReady() ? row->GetString(column) : nullptr;
}

bool Present(const char* text)
{
    return text && *text;
}

// The attack database named by a role's rolescp row; false without the row.
bool RoleDatabase(int roleId, std::string& db)
{
    TBDATA::CDBRow role(CGameStatic::kServerDb, "rolescp", 0, &roleId, 0);
    if (!role.IsReady())
        return false;
    const char* name = role.GetString(6);
    // A row without a name still answers true with an empty string, so callers can tell a missing
    // row from a role without a database.
    db = name ? name : "";
    return true;
}
} // namespace

// The text is a head, then optionally a bar and box pieces. "2,90;3|1,2'5;4'6" gives angleMode 2,
// offsetDeg 90 and faceMode 3, then attack boxes 1 and 2 paired with body box 5, and attack box 4
// with body box 6. Null text leaves the defaults.
AttAngleRule AttAngleRule::Parse(const char* text)
{
    AttAngleRule rule;
    if (!text)
        return rule;
    const std::string all(text);
    const size_t bar = all.find('|');
    // Without a bar, find gives npos and substr takes the whole text as the head.
    const std::vector<std::string> head = Pieces(all.substr(0, bar), ';');
    if (head.size() > 1)
    {
        const std::vector<std::string> numbers = Pieces(head[0], ',');
        rule.modeNumbers = int(numbers.size());
        if (!numbers.empty())
            rule.angleMode = std::atoi(numbers[0].c_str());
        if (numbers.size() > 1)
            rule.offsetDeg = float(std::atof(numbers[1].c_str()));
    }
    // A single head piece is the face mode alone, and the angle fields keep their defaults. With
    // three or more pieces the face mode keeps its default instead.
    if (head.size() == 1)
        rule.faceMode = std::atoi(head[0].c_str());
    else if (head.size() == 2)
    {
        rule.faceMode = std::atoi(head[1].c_str());
        const std::vector<std::string> numbers = Pieces(head[0], ',');
        if (numbers.size() > 1 && std::atoi(numbers[0].c_str()) == 2)
            rule.rotationAdd = float(std::atof(numbers[1].c_str()));
    }
    if (bar != std::string::npos)
        for (const std::string& piece : Pieces(all.substr(bar + 1), ';'))
        {
            BoxPiece box;
            // Attack box ids stand before the quote and the body box after it. Without a quote the
            // whole piece is attack boxes and bodyBox keeps its default.
            const size_t quote = piece.find('\'');
            box.attackBoxes = Ints(piece.substr(0, quote), ',');
            if (quote != std::string::npos)
                box.bodyBox = std::atoi(piece.c_str() + quote + 1);
            rule.boxes.push_back(box);
        }
    return rule;
}

// Finds where the struck spot of the box was under the matrix stored with the hit, and takes the
// horizontal direction from there to the hit point. With the box now moved by (5, 0, 0), stored at
// (3, 0, 0) and hit at (6, 0, 2), the local point is (1, 0, 2), the earlier place (4, 0, 2) and
// the direction (2, 0, 0).
D3DXVECTOR2 KsHitRule::GetBoxAttackDir(const HitData& data, const D3DXMATRIX& boxNow, const D3DXVECTOR3& hitPoint)
{
    D3DXMATRIX inverse;
    // A matrix that cannot be inverted is replaced by identity, so the hit point itself is then
    // taken as the local point.
    if (!D3DXMatrixInverse(&inverse, nullptr, &boxNow))
        D3DXMatrixIdentity(&inverse);
    D3DXVECTOR3 q;
    D3DXVec3TransformCoord(&q, &hitPoint, &inverse);
    D3DXMATRIX start;
    for (int i = 0; i < 16; ++i)
        start.m[i / 4][i % 4] = data.matrix[i];
    D3DXVECTOR3 s;
    D3DXVec3TransformCoord(&s, &q, &start);
    // Both points get the same height, so their difference has y 0 and only the ground plane
    // counts.
    m_boxAttackPoint = D3DXVECTOR3(s.x, 1, s.z);
    m_hitPoint = D3DXVECTOR3(hitPoint.x, 1, hitPoint.z);
    m_attackDir = m_hitPoint - m_boxAttackPoint;
    // atan2 lies between -pi and pi, so this is at least about pi / 2. Excute_sciprt relies on
    // that, since it takes a value above 0 to mean that a direction was computed.
    m_faceBossAngle = kPi * 3 / 2 - std::atan2(m_attackDir.z, m_attackDir.x);
    return D3DXVECTOR2(m_attackDir.x, m_attackDir.z);
}

// Gives the angle in whole degrees that GetResultStr compares with a row's limit. The attack
// definition's column 22 chooses the method. If the attacker's role row or the definition cannot
// be read, the default rule is used, but a role with an empty database name ends with 0.
float KsHitRule::AttJudge(const HitReport* report)
{
    if (!report)
        return 0;
    const int attacker = AttackerOf(report);
    AttAngleRule rule;
    std::string db;
    if (RoleDatabase(attacker, db))
    {
        if (db.empty())
            return 0;
        int32_t attackDef = report->hitWord5;
        TBDATA::CDBRow def(db.c_str(), "attdef", 14, &attackDef, 0);
        if (def.IsReady())
            rule = AttAngleRule::Parse(def.GetString(22));
    }
    int mode = rule.angleMode;
    // Without an attack box the angle is taken from positions alone, whatever the definition asks
    // for.
    if (!report->attackBox)
        mode = 1;
    // Marks that no blow direction is known; of the modes below only mode 3 replaces it, through
    // GetBoxAttackDir.
    m_faceBossAngle = -1;
    const float facing = float(Wrap360(m_posmgr ? m_posmgr->GetRote() : 0.0f));
    // Bearing e in [0, 360) to a signed side: right of the facing negative.
    auto side = [](int e) { return e > 180 ? float(360 - e) : -float(e); };
    switch (mode)
    {
    case 0:
    {
        // atan2(x, z) measures from +z towards +x, so a normal of (1, 0, 0) is 90 degrees. Unlike
        // the other modes the result has no sign: facing 10 with a normal at 300 gives 290 + 90 =
        // 380, hence 20.
        const float n = float(Wrap360(std::atan2(report->normalA.x, report->normalA.z) * kDegPerRad));
        return float(Mod360(std::fabs(facing - n) + 90));
    }
    case 1:
    {
        D3DXVECTOR3 pos(0, 0, 0);
        if (m_posmgr)
            m_posmgr->GetPos(&pos.x, &pos.y, &pos.z);
        // Points from the attack's center to the body. A difference of 30 degrees comes back as
        // -30 and one of 330 as 30.
        const D3DXVECTOR3 p = pos - report->attackCenter;
        const float t = float(Wrap360(std::atan2(p.x, p.z) * kDegPerRad));
        return side(Mod360(std::fabs(facing - t)));
    }
    case 2:
    {
        // The offset is the second number of the head's first piece, so this mode gives 0 when
        // only the mode is written.
        if (rule.modeNumbers < 2)
            return 0;
        TBDATA::CDBRow pos(CGameStatic::kServerDb, "role_pos_rote", 0, &attacker, 0);
        if (!pos.IsReady())
            return 0;
        // Column 5 is in radians and the offset in degrees; both are brought to radians, turned by
        // half a circle and converted to degrees. A column value of pi with offset 90 gives about
        // 90.
        const float t = (pos.GetFloat(5) - kPi + rule.offsetDeg * kPi / 180) * 180 / kPi;
        return side(Mod360(std::fabs(facing - t)));
    }
    case 3:
    {
        if (!report->hitData)
            return 0;
        // The half turn here and the 270 degrees below combine to 90 minus the facing, so b is
        // (sin, cos) of the facing: 0 gives (0, 1) and 90 gives (1, 0).
        const int g = Wrap360(facing + 180);
        const float m = kPi * 3 / 2 - float(g) * kPi / 180;
        D3DXVECTOR2 b(std::cos(m), std::sin(m));
        D3DXVECTOR2 v = GetBoxAttackDir(*report->hitData, AttackBoxWorld(report), report->contactA);
        D3DXVec2Normalize(&b, &b);
        // A struck spot that has not moved leaves v zero; the product is then 0 and the angle a
        // right angle.
        if (v.x != 0 || v.y != 0)
            D3DXVec2Normalize(&v, &v);
        // Rounding can leave the product a hair outside acos's range.
        const float dot = std::fmax(-1.0f, std::fmin(1.0f, b.x * v.x + b.y * v.y));
        const float angle = float(Mod360(std::acos(dot) * kDegPerRad));
        // y of (v.x, 0, v.y) x (b.x, 0, b.y).
        const float crossY = v.y * b.x - v.x * b.y;
        // acos gives no side, so the sign comes from the cross product. With b = (0, 1), v = (1,
        // 0) gives crossY -1 and a positive angle, while v = (-1, 0) gives crossY 1 and a negative
        // one.
        return crossY > 0 ? -angle : angle;
    }
    default:
        return 0;
    }
}

// Keeps the list in descending order of column 2, while column 3 names the column 2 values that a
// row shuts out. With 9 and 4 in the list, a row 6 naming 4 goes in between them and then removes
// 4, leaving 9 and 6.
void KsHitRule::InsertHitCondition(RowList& list, const xref<TBDATA::CDBRow>& row)
{
    if (!row || !row->IsReady())
        return;
    const int p = row->GetInt(2);
    const std::vector<int> hides = Ints(Text(row, 3) ? Text(row, 3) : "", ';');
    size_t at = list.size();
    for (size_t i = 0; i < list.size(); ++i)
    {
        // A row already in the list that names the new one keeps it out, and the list stays as it
        // was.
        const char* named = Text(list[i], 3);
        for (int id : Ints(named ? named : "", ';'))
            if (id == p)
                return;
        // The first row that is not larger marks the place, so among equal values the newest comes
        // first.
        if (at == list.size() && list[i]->GetInt(2) <= p)
            at = i;
    }
    list.insert(list.begin() + long(at), row);
    // The index stays put after an erase because the next row has moved into it. Rows with 0 in
    // column 2 are not removed here.
    for (size_t i = 0; i < list.size();)
    {
        const int q = list[i]->GetInt(2);
        bool hidden = false;
        for (int id : hides)
            hidden = hidden || (q != 0 && id == q);
        if (hidden)
            list.erase(list.begin() + long(i));
        else
            ++i;
    }
}

// Collects the rows whose column 0 equals one of the attacker's conditions, then evaluates them in
// list order. Each row can overwrite result, so the last one that sets it decides. With no
// matching row result is left untouched.
bool KsHitRule::GetResult(int attacker, const RowList& rows, const std::vector<int32_t>& conditions, int& result,
                          Item* chat, float angle)
{
    RowList list;
    for (const xref<TBDATA::CDBRow>& row : rows)
    {
        if (!row || !row->IsReady())
            continue;
        for (int32_t c : conditions)
        {
            ixprobe::getInstance()->trace("KsHitRule::GetResult 攻击方condition:[%d], 被攻击方condition:[%d]\n", c,
                                          row->GetInt(1));
            if (row->GetInt(0) == c)
                InsertHitCondition(list, row);
        }
    }
    if (list.empty())
    {
        OnHitDropped();
        return false;
    }
    for (const xref<TBDATA::CDBRow>& row : list)
    {
        const std::string text = GetResultStr(row, angle, result, attacker);
        ixprobe::getInstance()->trace("KsHitRule::GetResult 执行脚本:[%s]\n", text.c_str());
        // With a chat item the text and the result are still worked out, and check scripts may
        // still run, but the resulting text is not executed.
        if (!chat)
            Excute_sciprt(text.c_str());
    }
    return true;
}

std::string KsHitRule::GetResultStr(const xref<TBDATA::CDBRow>& row, float angle, int& result, int attacker)
{
    if (!row || !row->IsReady())
    {
        result = kResultNone;
        return {};
    }
    auto column = [&](int c) { return std::string(Text(row, c) ? Text(row, c) : ""); };
    std::string text;
    // Column 4 chooses the tests: 0 the angle, 1 the scripts, 2 both, 3 both with the script text
    // replacing the angle text on success, and 4 the scripts only after a front result. Any other
    // value gives empty text and leaves result alone.
    const int k = row->GetInt(4);
    if (k == 0 || k == 2 || k == 3 || k == 4)
    {
        const int limit = row->GetInt(5);
        ixprobe::getInstance()->trace("KsHitRule::GetResultStr:判断条件:%d  被攻击夹角2:%f \n", k, double(angle));
        // The limit is the full width of the front sector, halved in integers: 120 accepts angles
        // below 60 either side and 121 does the same. Exactly 60 counts as back, and a limit of 0
        // makes every angle front.
        if (std::fabs(angle) < float(limit / 2) || limit == 0)
        {
            text = column(6);
            result = kResultFront;
        }
        else
        {
            text = column(7);
            result = kResultBack;
        }
    }
    if (k == 1 || k == 2 || k == 3 || (k == 4 && result == kResultFront))
    {
        const bool ok = RunCheckScripts(attacker, Text(row, 9), Text(row, 10));
        ixprobe::getInstance()->trace("KsHitRule::GetResultStr:脚本判断:%d \n", ok ? 1 : 0);
        if (ok)
        {
            // Texts are joined with no separator added, so the angle text has to bring its own
            // semicolon if the script text is to be a separate piece.
            text = k == 3 ? column(11) : text + column(11);
            result = kResultFront;
        }
        else if (k != 3)
        {
            // In mode 2 a failed script turns a front result into back, though the front text
            // stays ahead of column 12. In mode 3 a failure changes nothing, and the angle's text
            // and result stand.
            text += column(12);
            result = kResultBack;
        }
    }
    return text;
}

bool KsHitRule::RunCheckScripts(int attacker, const char* attackerScript, const char* ownScript)
{
    Item* attackerItem = RoleItem(attacker);
    // An attacker that cannot be found fails the check even when both scripts are empty.
    if (!attackerItem)
        return false;
    const bool a = !Present(attackerScript) || Toolset::RunGameScriptFun(attackerItem, attackerScript) != 0;
    // Runs even if the attacker's script has already failed, so effects of both scripts take
    // place. An empty script counts as passed.
    const bool b = !Present(ownScript) || Toolset::RunGameScriptFun(Character(), ownScript) != 0;
    return a && b;
}

void KsHitRule::Excute_sciprt(const char* text)
{
    if (!Present(text))
        return;
    ixprobe::getInstance()->trace("KsHitRule::Excute_sciprt  %s\n", text);
    std::vector<std::string> pieces;
    SplitQuotedStd(text, ';', pieces, true);
    script::VREFT<KsHitRule> self(this);
    for (const std::string& piece : pieces)
    {
        // When a blow direction is known, the turn is made here and the piece does not go to the
        // script engine. Otherwise the same text is run as an ordinary script on the character.
        if (piece.find("bodyrule.HitFaceBoss") != std::string::npos && m_faceBossAngle > 0)
        {
            // A blow travelling along -x has an angle of about 90 degrees, so the yaw is about
            // 270. That is the same heading as the -90 which HitFaceBoss reaches for an attacker
            // on the +x side.
            const int yaw = Mod360(m_faceBossAngle * kDegPerRad + 180);
            if (m_posmgr)
                m_posmgr->SetRoteAndSync(float(yaw));
            ixprobe::getInstance()->trace("ddddd  HitFaceBoss 被打后朝向方向:【%d】\n", yaw);
        }
        else if (piece.find("bodyrule.HitBackBoss") != std::string::npos && m_faceBossAngle > 0)
        {
            const int yaw = Mod360(m_faceBossAngle * kDegPerRad);
            if (m_posmgr)
                m_posmgr->SetRoteAndSync(float(yaw));
            ixprobe::getInstance()->trace("ddddd  HitBackBoss 被打后朝向方向:【%d】\n", yaw);
        }
        else if (Item* character = Character())
            Toolset::RunGameScriptFun(character, piece.c_str());
        // A piece may have destroyed this item, and the remaining pieces must then not run.
        if (isDestroyed())
            return;
    }
}

// Finds the yaw, in radians, that turns the body towards the last hit's source as the definition's
// face mode defines it. On false radians is not written, which happens when a needed row, the
// database name or the position manager is absent, or the face mode is unknown.
bool KsHitRule::GetClamp(float& radians)
{
    if (!m_posmgr)
        return false;
    int attacker = m_lastAttacker;
    TBDATA::CDBRow pos(CGameStatic::kServerDb, "role_pos_rote", 0, &attacker, 0);
    std::string db;
    if (!pos.IsReady() || !RoleDatabase(attacker, db) || db.empty())
        return false;
    int32_t attackDef = m_lastHit.attackDef;
    TBDATA::CDBRow def(db.c_str(), "attdef", 14, &attackDef, 0);
    if (!def.IsReady())
        return false;
    const AttAngleRule rule = AttAngleRule::Parse(def.GetString(22));
    D3DXVECTOR3 body(0, 0, 0);
    m_posmgr->GetPos(&body.x, &body.y, &body.z);
    const float ax = pos.GetFloat(1), az = pos.GetFloat(3);
    const float r = pos.GetFloat(5) + rule.rotationAdd;
    // The direction to the attacker's stored position is the starting value: mode 1 uses it as it
    // is, and mode 2 falls back on it.
    float dx = ax - body.x, dz = az - body.z;
    switch (rule.faceMode)
    {
    case 0:
        dx = m_lastHit.attackPoint.x - body.x;
        dz = m_lastHit.attackPoint.z - body.z;
        break;
    case 1:
        break;
    case 2:
    {
        int box = 0;
        for (const AttAngleRule::BoxPiece& piece : rule.boxes)
        {
            bool named = false;
            for (int id : piece.attackBoxes)
                named = named || id == m_lastHit.data.boxId;
            // The first piece that names the striking box and has a positive body box wins; later
            // ones are not looked at.
            if (named && piece.bodyBox > 0)
            {
                box = piece.bodyBox;
                break;
            }
        }
        // Without the box or the hit bodies the attacker's place stands in.
        if (box <= 0 || !m_hitBody)
            break;
        Item* attackerItem = RoleItem(attacker);
        Item* phy = attackerItem ? attackerItem->find("PhyBody", 1) : nullptr;
        IHitBody* hits = nullptr;
        // Leaving the switch here is no failure: the direction to the attacker is still in dx and
        // dz.
        if (!phy || !phy->QueryInterface2(IID_IHitBody, reinterpret_cast<void**>(&hits)) || !hits)
            break;
        D3DXVECTOR3 at(0, 0, 0);
        hits->GetBoxCenter(box, &at);
        dx = at.x - body.x;
        dz = at.z - body.z;
        break;
    }
    case 3:
    {
        D3DXVECTOR2 d(-std::cos(r), -std::sin(r));
        // Only the direction matters to atan2 below, so a unit vector serves as well as a
        // difference of positions.
        D3DXVec2Normalize(&d, &d);
        dx = d.x;
        dz = d.y;
        break;
    }
    default:
        return false;
    }
    const float a = std::atan2(dx, dz);
    ixprobe::getInstance()->trace("KsHitRule::FaceBoss 角度偏移%f\n", double(a * 180 / 3.14f));
    // The yaw is half a turn away from the bearing: an attacker straight along +x has bearing pi /
    // 2 and gives -pi / 2. The result lies between -2 pi and 0.
    radians = a - kPi;
    return true;
}

void KsHitRule::HitFaceBoss(bool away)
{
    float radians = 0;
    if (!GetClamp(radians))
        return;
    // Facing away is half a turn further: -90 becomes -270. The position manager needs no test
    // below, because GetClamp answers true only when there is one.
    const float yaw = radians * kDegPerRad - (away ? 180.0f : 0.0f);
    m_posmgr->SetRoteAndSync(yaw);
}

bool KsHitRule::IsChatCharacter()
{
    Item* character = Character();
    return character && character->find("chatcharacter", 1) != nullptr;
}
