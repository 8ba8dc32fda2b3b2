// ksChatSim: the village record, the extension block and the messages the
// lighter form answers itself.
#include "kschatsim.h"

#include <cstring>
#include <initializer_list>

#include "chatinfoblock.h"
#include "gamebodyshare.h"
#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "soundmanagerinterface.h"
#include "window.h"

namespace
{

// An argument list of real numbers.
inline script::ARGS realArgs(std::initializer_list<double> values)
{
    script::ARGS args;
    for (double v : values)
        args.add(v);
    return args;
}
constexpr int kSetArea = script::idOf("SetArea");
constexpr int kChatInit = script::idOf("ChatInit");
constexpr int kVillageMapType = 2;

using script::MemberArgs;
using script::Ret;
using M = script::Members<ksChatSim>;
} // namespace

// Both ids are caught before ksChat::netFun, so its own cases for them are not reached by this
// class. Other ids take the usual path.
long ksChatSim::netFun(int id, const char* data, IOMSG* msg)
{
    // Only the extension puts the lighter form into an area.
    if (id == kSetArea)
        return 1;
    if (id == kChatInit)
    {
        const size_t size = data && msg && msg->length > 0 ? size_t(msg->length) : 0;
        if (size)
            ChatInit(data, size);
        return 1;
    }
    return ksChat::netFun(id, data, msg);
}

// The rows are filled first, because the later steps read them: the position goes to "Action",
// then the body is registered and the window, sound and big map are told. A record that
// SetShareVlg refuses ends the method before any of these steps.
bool ksChatSim::ChatInit(const char* record, size_t size)
{
    if (!record || size < sizeof(int32_t))
        return false;
    script::VREFT<ksChatSim> hold(this);
    PinRows();
    if (!CGameStatic::SetShareVlg(record, size, m_ShareDt, m_PosRote))
        return false;
    m_ChatMapType = kVillageMapType;
    // The record begins with the user id; the length check at the top covers these bytes.
    std::memcpy(&m_UserId, record, sizeof m_UserId);
    OpenRoleState();
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    // Columns 1 to 3 are the position. The facing in column 5 is passed on only once the extension
    // block has been applied.
    if (m_PosRote.IsReady())
        if (Item* action = Child(parent, "Action", 0))
        {
            script::VREFT<Item> keep(action);
            action->fun("pos", realArgs({double(m_PosRote.GetFloat(1)), double(m_PosRote.GetFloat(2)),
                                            double(m_PosRote.GetFloat(3))}));
        }
    RegisterBody();
    if (Window* window = getWindow())
        if (Item* ui = Child(window, "gameui", 0))
        {
            script::VREFT<Item> keep(ui);
            ui->scriptprc("SetId", script::ARGS(1L, long(m_RoleId)));
        }
    // The scene follows the area of the local player's body, not of this character. The answer is
    // used only if the call took place, gave no error and returned a value.
    if (m_pSoundMgr)
        if (Item* body = ownbody::Body(); body && !body->isDestroyed())
        {
            script::VREFT<Item> keep(body);
            const script::CFUNRESULT r = body->fun("GetAreaID", script::ARGS());
            if (r.IsCall() && !r.isError() && r.hasValue())
                m_pSoundMgr->SetScene(int(r.value()->to_long()));
        }
    TellBigMapLoaded();
    CheckChatDistance();
    return true;
}

int ksChatSim::ApplyShareVlgExt(const char* block, size_t size)
{
    script::VREFT<ksChatSim> hold(this);
    // Before the record the rows are not open: nothing to extend.
    if (!m_ShareDt.IsReady())
        return 0;
    // A result of 0 or less is a refusal: area, facing and m_bExtInit stay as they were, and the
    // caller gets 0.
    const int used = CGameStatic::SetVlgShareExt(block, size, m_ShareDt, m_PosRote);
    if (used <= 0)
        return 0;
    // Read again from the row only after the extension has been applied, because SetArea below
    // uses it.
    m_AreaId = m_ShareDt.rolescp.GetInt(9);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    if (Item* action = Child(parent, "Action", 0))
    {
        script::VREFT<Item> keep(action);
        action->fun("ypr", realArgs({double(m_PosRote.GetFloat(5)), 0.0, 0.0}));
    }
    // ChatInit has already registered the body once; this repeats it with the rows as the
    // extension left them.
    RegisterBody();
    // Since netFun ignores the server's "SetArea", this call is what puts the character into its
    // area. The -1 names no particular entrance.
    SetArea(m_AreaId, -1);
    // Set last and only on success, so IsExtInit gives 1 only after every step above has run.
    m_bExtInit = true;
    return used;
}

int ksChatSim::SetShareVlgExt(int64_t handle)
{
    // The handle comes from script as a plain number, so it is looked up and not cast to a
    // pointer. An unknown number, or a block without data, is traced and answered with 0.
    const ChatInfoBlock* block = FindChatInfoBlock(handle);
    if (!block || !block->data)
    {
        ixprobe::getInstance()->trace("ksChatSim::SetShareVlgExt: %lld is no block, refused\n",
                                      static_cast<long long>(handle));
        return 0;
    }
    return ApplyShareVlgExt(block->data, block->size);
}

const script::MemberTable& ksChatSim::scriptMemberTable()
{
    // Naming ksChat as the parent class links this table to ksChat's, so only the two additional
    // methods are listed here.
    static const script::MemberTable t = script::MemberTable::make<ksChatSim, ksChat>({
        M::method("SetShareVlgExt",
                  [](ksChatSim& c, MemberArgs& a)
                  {
                      if (a.count() < 1)
                          return Ret::err();
                      return Ret::integer(c.SetShareVlgExt(int64_t(a.toLong(0))));
                  })
            .doc("(block handle) applies the player's extension block handed over by the local player's "
                 "character: area, facing, looks; the bytes it occupied, 0 for a handle that is no block"),
        M::method("IsExtInit", [](ksChatSim& c, MemberArgs&) { return Ret::integer(c.m_bExtInit ? 1 : 0); })
            .doc("1 once the extension block was applied, else 0"),
    });
    return t;
}
