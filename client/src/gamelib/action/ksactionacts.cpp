// ksAction's acts: playing by state row or by file, the state appendix
// acts, act progress and the attachments' acts in step, rotate frames and
// bone rotations.
#include <cstring>

#include "gamebodyshare.h"
#include "ixprobe.h"
#include "ksaction.h"
#include "lm3danictrl.h"
#include "system.h"

namespace
{
ixprobe* probe()
{
    // Both traces and levelled traces of the act code go through this single instance, fetched
    // anew for each call.
    return ixprobe::getInstance();
}

// The act controller's restart: its clock starts now at position 0. Its
// loop count stays: a state without loop settings keeps the one before.
void restart(LM3D_SkinModel* model)
{
    // A model without an act controller is skipped, so callers may restart right after set_ActPart
    // without checking for one.
    if (LM3D_AniCtrl* ctrl = model->get_AniCtrl())
    {
        ctrl->Start();
        ctrl->set_Position(0);
    }
}

// Cuts the text at each separator and keeps empty pieces: "a,,b" gives three entries and "" gives
// one empty entry. Only a null text gives an empty vector, so callers must check the size before
// indexing.
std::vector<std::string> split(const char* text, char sep)
{
    std::vector<std::string> out;
    if (!text)
        return out;
    std::string cur;
    for (const char* p = text; *p; ++p)
        if (*p == sep)
        {
            out.push_back(cur);
            cur.clear();
        }
        else
            cur += *p;
    out.push_back(cur);
    return out;
}

// Role types whose state appendix acts play although they are no player.
bool playsAppendix(int32_t roleType)
{
    return roleType == 55 || roleType == 5 || roleType == 59 || roleType == 9;
}
} // namespace

// Takes off one leading slash of either kind, because the callers put their own "/" before the
// name: "/run" becomes "run", but "//run" keeps a slash. A null name gives an empty string, so a
// table column may be passed straight in.
std::string ksAction::TrimActName(const char* name)
{
    if (!name)
        return std::string();
    if (*name == '/' || *name == '\\')
        ++name;
    return name;
}

// Plays a file from the model's own act folder, in act part 0, from its beginning. It leaves
// m_nCurActId, the footprints and the loop count alone; the overload taking a state row looks
// after those.
void ksAction::Set_Act(const char* actFile)
{
    if (!actFile)
    {
        probe()->trace("ksAction::Set_Act 没有找到动作文件！\n");
        return;
    }
    const std::string path = m_sActRootPath + m_sModelFolder + "/" + TrimActName(actFile);
    // The joined path contains at least the "/" put in above, so a size of 1 means that root,
    // folder and name were all empty.
    if (path.size() <= 1)
    {
        probe()->traceLevel(302, "ActionManager播放动作,动作文件名路径,合并失败[%s] \n", path.c_str());
        return;
    }
    set_ActPart(0, path.c_str());
    restart(this);
}

// Consumes the row: the local guard releases it on each return, so a caller must not use it
// afterwards. Before the build only the state id survives, in a deferred call; after it the act,
// footprints, loop count and attachments' acts are set in that order.
void ksAction::Set_Act(TBDATA::CDBRow* row, float blend)
{
    (void)blend;
    // The row is the caller's gift: released on every way out.
    struct Release
    {
        TBDATA::CDBRow* row;
        ~Release()
        {
            if (row)
                row->release(__FILE__, __LINE__, "ksAction::Set_Act");
        }
    } release{row};
    if (!row || !row->IsReady())
        return;
    const bool loop = row->GetBOOL(12);
    const int32_t id = row->GetInt(0);
    // Nothing can play yet, and the row is about to be released, so the state id alone is queued
    // as a "ClearSet" call on the FSM. If no FSM is found, the null target makes the drain drop
    // the call.
    if (!m_nShown)
    {
        Item* owner = getParent();
        Item* fsm = owner ? owner->find("FSM", 5) : nullptr;
        DeferCall(script::idOf("ClearSet"), fsm, script::ARGS(long(id)));
        return;
    }
    // A looping state asked for again runs on without a jump to its start. A state that doesn't
    // loop is restarted on each request, even with the same id.
    if (loop && id == m_nCurActId)
        return;
    m_nCurActId = id;
    Set_Act(row->GetString(11));
    InitFootPrints(row);
    if (row->GetInt(3) > 0)
    {
        // The loop count is written only for rows whose column 3 is positive: -1 for a looping
        // state, 1 for one pass. It follows the file overload because restart leaves the count
        // untouched.
        if (LM3D_AniCtrl* ctrl = get_AniCtrl())
            ctrl->set_Loopes(loop ? -1 : 1);
        set_Flags(0x00000400u, 1);
        if ((getParent() && getParent()->getObjectType() == 1) || playsAppendix(m_nRoleType) ||
            m_nShowByParts)
            PlayStateAppendix(row);
    }
}

// Plays a state by id from the model folder's own "statedef" table, without the deferral and the
// repeat test of Set_Act. A positive gate makes the attachments play as well; otherwise column 3
// of the row decides. The row is a local object, so nothing is released here.
void ksAction::PlatAct(int32_t stateId, int32_t gate)
{
    if (m_sModelFolder.empty())
        return;
    const std::string db = m_sModelFolder + "user.mdb";
    TBDATA::CDBRow row(db.c_str(), "statedef", 0, &stateId, 0);
    if (!row.IsReady())
    {
        probe()->trace("ActionManager::PlatAct open err!\n");
        return;
    }
    const char* file = row.GetString(11);
    if (!file)
    {
        probe()->trace("ActionManager::PlatAct act file err!!\n");
        return;
    }
    Set_Act(file);
    if (gate < 1)
        gate = row.GetInt(3);
    if (gate < 1)
        return;
    PlayStateAppendix(&row);
}

// Gives the skinned attachments their acts for this state. It reads the related "stateappendixdef"
// rows, each naming a slot, a list of files and a way of keeping in step. It borrows the row and
// never releases it.
void ksAction::PlayStateAppendix(TBDATA::CDBRow* row)
{
    if (!row || !row->IsReady())
        return;
    xref<TBDATA::CRelateTable> relation = row->GetRelateTable("stateappendixdef");
    if (!relation)
        return;
    std::vector<xref<TBDATA::CDBRow>> rows;
    relation->GetRelatedRows(rows);
    for (const xref<TBDATA::CDBRow>& r : rows)
    {
        if (!r || !r->IsReady())
            continue;
        const int32_t slot = r->GetInt(1);
        if (slot < 0 || slot >= kSubModels || m_aSubKinds[slot] != 1)
            continue;
        // RemovePart empties a slot but leaves its kind, so a kind of 1 doesn't prove that a model
        // is there; the cast of a null item fails and the row is skipped.
        auto* sub = dynamic_cast<LM3D_SkinModel*>(m_aSubModels[slot].get());
        if (!sub)
            continue;
        const std::vector<std::string> names = split(r->GetString(2), ',');
        // Remembered per slot for SyncSubModelActs: 1 makes the attachment follow the body's time,
        // other values stretch its act over the body's.
        m_aSubActSync[slot] = r->GetInt(4);
        std::string file;
        // m_nAppendVariant picks from the comma list: for "a,b" variant 0 plays a and variant 1
        // plays b. The names hang directly off the act root, without the model folder that Set_Act
        // inserts.
        if (m_nAppendVariant == 0 && !names.empty())
            file = m_sActRootPath + names[0];
        else if (m_nAppendVariant == 1 && names.size() >= 2)
            file = m_sActRootPath + names[1];
        sub->set_ActPart(0, file.c_str());
    }
}

// Places the body's act at a fraction of its length, then checks footprints and moves the
// attachments with the same numbers. Only the upper end is clamped here, so callers must not pass
// a negative progress.
void ksAction::UpdateAct(float progress)
{
    if (!m_nShown)
        return;
    const int32_t length = get_ActDuration(0);
    if (progress > 1.0f)
        progress = 1.0f;
    LM3D_AniCtrl* ctrl = get_AniCtrl();
    if (ctrl)
        ctrl->Pause(-1);
    auto trace = [&](const char* format)
    {
        if (m_pFrameTrace && !m_pFrameTrace->isDestroyed())
            probe()->trace(format, ctrl ? ctrl->get_Position() : 0, double(get_Pos().x),
                           int(System::currentTimeMillis()));
    };
    trace("ksAction::UpdateAct 前帧:[%d] 位置PosX:[%f] 时间:[%d] ======\n");
    // The fraction becomes a position by truncation: a length of 2000 at 0.25 gives 500.
    const int32_t position = int32_t(float(length) * progress);
    if (ctrl)
        ctrl->set_Position(position);
    trace("ksAction::UpdateAct 后帧:[%d] 位置PosX:[%f] 时间:[%d] ======\n");
    FootPrintCheck(position, length);
    SyncSubModelActs(progress, length);
}

void ksAction::SyncSubModelActs(float progress, int32_t length)
{
    if (!m_nShown)
        return;
    for (int slot = 0; slot < kSubModels; ++slot)
    {
        if (m_aSubKinds[slot] != 1)
            continue;
        auto* sub = dynamic_cast<LM3D_SkinModel*>(m_aSubModels[slot].get());
        LM3D_AniCtrl* ctrl = sub ? sub->get_AniCtrl() : nullptr;
        if (!ctrl)
            continue;
        const int32_t own = sub->get_ActDuration(0);
        int32_t position;
        // With a body act of 2000 at 0.75 and an own act of 1200, mode 1 asks for 1500 and stops
        // at 1200, holding the end. The other modes give 900, so both acts end together.
        if (m_aSubActSync[slot] == 1)
        {
            position = int32_t(float(length) * progress);
            if (position > own)
                position = own;
        }
        else
            position = int32_t(float(own) * progress);
        ctrl->Pause(-1);
        ctrl->set_Position(position);
    }
}

// Plays the act of each "statedef" row in turn, waiting 100 ms after each. The wait runs on the
// calling thread, so the call returns only after the whole table; tests replace it through
// setSleepFunction.
void ksAction::PlayAllAct()
{
    TBDATA::CDBTable table("a003user.mdb", "statedef", true);
    if (!table.IsReady())
        return;
    for (int i = 0; i < table.GetRowCount(); ++i)
    {
        xref<TBDATA::CDBRow> row = table.GetRow(i);
        if (!row)
            continue;
        const std::string path = m_sActRootPath + m_sModelFolder + "/" + TrimActName(row->GetString(11));
        if (path.size() < 2)
        {
            probe()->traceLevel(302, "ActionManager播放动作,动作文件名路径,合并失败[%s] \n", path.c_str());
            return;
        }
        set_ActPart(0, path.c_str());
        restart(this);
        ksaction::sleepMs(100);
    }
}

// Poses the bones from one stored frame. For the player's own role with a binding point it also
// sends the frame and camera pitch through the self character. An index outside the loaded frames
// does nothing; value is only traced.
void ksAction::SetRotateFrame(int32_t index, float value)
{
    if (index < 0 || size_t(index) >= m_rotateFrames.size())
        return;
    for (const ksaction::BoneMatrix& pose : m_rotateFrames[size_t(index)])
    {
        set_BoneCtrl(pose.bone, 2, 0);
        SetBoneMatrix(pose.bone, pose.matrix);
    }
    if (m_nRoleId != ownbody::RoleId() || !m_pBindingPoint)
        return;
    // The self character is looked up once and kept, then looked up again when the kept item has
    // been destroyed.
    if (!m_pSelfCharacter || m_pSelfCharacter->isDestroyed())
        if (Item* owner = getParent())
            m_pSelfCharacter = owner->find("selfcharacter", 5);
    if (Item* self = m_pSelfCharacter.get())
    {
        // The message body is eight bytes: the frame index in the first four, the pitch as a float
        // in the last four. The receiver must read the same layout.
        uint8_t body[8];
        const int32_t frame = index;
        const float pitch = BindingPointPitch();
        std::memcpy(body, &frame, 4);
        std::memcpy(body + 4, &pitch, 4);
        self->tos("_tosRotateFrame", body, int(sizeof body), 0);
    }
    probe()->trace("KsAction SetPathV = %f \n", double(value));
}

void ksAction::StepRotateFrame(int32_t direction)
{
    // The count is taken on the first step with frames loaded and then kept, so it must be reset
    // to 0 when m_rotateFrames is replaced.
    if (m_nRotateCount == 0)
        m_nRotateCount = int32_t(m_rotateFrames.size());
    if (m_nRotateCount == 0)
        return;
    // A full sweep takes about three seconds whatever the number of frames: 30 frames give one
    // step per 100 ms. Calls that come sooner are ignored.
    const int64_t interval = 3000 / m_nRotateCount;
    const int64_t now = Now();
    if (now - m_nLastRotateStep < interval)
        return;
    m_nLastRotateStep = now;
    // Direction 1 goes forward and 2 goes back, both stopping at the ends instead of wrapping
    // round.
    if (direction == 1)
        m_nRotateIndex = std::min(m_nRotateIndex + 1, m_nRotateCount - 1);
    else if (direction == 2)
        m_nRotateIndex = std::max(m_nRotateIndex - 1, 0);
    else
        return;
    SetRotateFrame(m_nRotateIndex, -1.0f);
}

// Adds to the angles kept for this bone, starting from zero, and applies the sum rather than the
// step.
void ksAction::AddBoneRotation(int32_t bone, float dx, float dy, float dz, float lx, float ly, float lz)
{
    K3Vector3& angle = m_boneRotations.try_emplace(bone, K3Vector3(0, 0, 0)).first->second;
    const float steps[3] = {dx, dy, dz};
    const float limits[3] = {lx, ly, lz};
    float* axes[3] = {&angle.x, &angle.y, &angle.z};
    for (int i = 0; i < 3; ++i)
    {
        *axes[i] += steps[i];
        // A limit holds only in the direction of the step: 40 plus 10 with limit 45 stops at 45,
        // and a negative step is tested against its limit from above. An axis with a zero step
        // isn't checked.
        if ((steps[i] > 0 && limits[i] <= *axes[i]) || (steps[i] < 0 && limits[i] >= *axes[i]))
            *axes[i] = limits[i];
    }
    set_BoneCtrl(bone, 2, 0);
    probe()->trace("当前角度:x:[%f] y:[%f] z:[%f] \n", double(angle.x), double(angle.y), double(angle.z));
    SetBoneRot(bone, angle.x, angle.y, angle.z);
}
