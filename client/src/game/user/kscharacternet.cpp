// KscCharacter: the server messages common to every character.
//
// Payloads are outside input: each reader checks the length before it reads
// a field; a message without its fields is acknowledged (1) and changes
// nothing. Messages that run payload text as script are taken only from the
// game connection: a character's items also receive other players' peer
// packets, and those must never run script here.
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "dbfieldtype.h"
#include "fsminterface.h"
#include "game/map/displaymap.h"
#include "game/map/logicmap.h"
#include "gamestatic/gamestatic.h"
#include "iomsg.h"
#include "ixprobe.h"
#include "kscharacter.h"
#include "kscharactermsgs.h"
#include "lmlscript.h"
#include "netreader.h"
#include "scriptvalue.h"
#include "toolset.h"
#include "util/varbytes.h"
#include "xio.h"

namespace
{
constexpr int kSetDisCfg = script::idOf("_SetDisCfg");
constexpr int kSetNetDBRow = script::idOf("SetNetDBRow");
using namespace kscharactermsgs;
// The names' ids are the script engine's.
static_assert(
    []
    {
        // kscharactermsgs.h hashes the names itself, without the script engine. Should the two
        // hashes ever differ, the dispatch would miss these messages and hand them to the item
        // unhandled; here the build stops instead.
        for (size_t i = 0; i < mCount; ++i)
            if (kIds[i] != script::idOf(kNames[i]))
                return false;
        return true;
    }());
static_assert(kDispatch.indexOf(script::idOf("ChatContent")) == mChatContent);
// SetNetDBRow must stay out of the dispatch: the mSetNetMultiDbRow case calls netFun with this id
// for each record and relies on the base handing it on to the item.
static_assert(kDispatch.indexOf(kSetNetDBRow) == kDispatch.kNone);

// The action item's slot in the character's group.
constexpr int kActionSlot = 18;

using Reader = ksc::NetReader;
using ksc::decimalOf;

// The values of one chatReceive row (columns 1 to 8).
struct ChatValues
{
    int32_t slot = 0;
    int32_t channel = 0;
    std::string message;
    int32_t sender = 0;
    std::string texts[3];
    std::optional<DbDateTime> time;

    static ChatValues of(TBDATA::CDBRow& row)
    {
        // Copies the text, with a null column read as empty, so that the snapshot stays valid when
        // the row's columns are overwritten afterwards.
        auto text = [&](int column)
        { return std::string(row.GetString(column) ? row.GetString(column) : ""); };
        ChatValues v{row.GetInt(1), row.GetInt(2), text(3), row.GetInt(4), {text(5), text(6), text(7)}, {}};
        if (const DbDateTime* t = row.GetDateTime(8))
            v.time = *t;
        return v;
    }
    // False when a column refused its value (the others may be written).
    bool writeTo(TBDATA::CDBRow& row) const
    {
        // From the second column on, the setter stands left of && ok, so it runs even after an
        // earlier column has refused. Swapping the operands would skip the remaining columns after
        // the first refusal.
        bool ok = row.SetInt(1, slot);
        ok = row.SetInt(2, channel) && ok;
        ok = row.SetString(3, message.c_str()) && ok;
        ok = row.SetInt(4, sender) && ok;
        for (int i = 0; i < 3; ++i)
            ok = row.SetString(5 + i, texts[i].c_str()) && ok;
        if (time)
            ok = row.SetDateTime(8, &*time) && ok;
        return ok;
    }
};
} // namespace

std::span<const int> KscCharacter::netFunIds()
{
    // The span views a constant with static lifetime, so callers may keep it. Its order is that of
    // the Message enum, since ids() fills the array by index.
    return kIds;
}

bool KscCharacter::FromGameConnection(const IOMSG* msg)
{
    // Our own connection to the server; an accepted connection is a peer
    // that connected to us, a datagram names its peer controller.
    auto* io = msg ? dynamic_cast<XIo*>(msg->connection) : nullptr;
    // A null message, or a connection that is not an XIo, leaves io null and counts as not the
    // server's.
    return io && !io->getIoData()->isAccepted;
}

bool KscCharacter::TakesServerScript(const char* receiver, const char* message, size_t size, const IOMSG* msg)
{
    // An empty payload is refused without a trace, whatever its origin; the trace below is kept
    // for payloads that came from elsewhere.
    if (!size)
        return false;
    if (FromGameConnection(msg))
        return true;
    ixprobe::getInstance()->trace("%s::netFun: %s not from the game connection, dropped\n", receiver,
                                  message);
    return false;
}

void KscCharacter::RunNetScript(Item* parent, const char* data, size_t size)
{
    script::VARDATA values[2];
    const int n = LmlScript::getParamByStr("ss", data, values, int(size));
    if (n == 2)
    {
        // Both values are copied into strings because the calls below need zero-terminated text.
        // The parent may be null here: the call is then skipped, but the trace is still written.
        const std::string name = bytesOf(values[0]), parameter = bytesOf(values[1]);
        if (parent)
            parent->scriptprc(name.c_str(), script::ARGS(parameter.c_str()));
        ixprobe::getInstance()->trace("ksSelf::netFun:NetScript 执行脚本:%s 参数:%s\n", name.c_str(),
                                      parameter.c_str());
    }
    else if (n == 1)
    {
        const std::string text = bytesOf(values[0]);
        Toolset::RunGameScriptFun(parent, text.c_str());
        ixprobe::getInstance()->trace("ksSelf::netFun:NetScript RunGameScriptFun 执行脚本:%s 参数:%s\n",
                                      text.c_str(), "");
    }
}

std::string KscCharacter::NetScriptFunText(const char* data, size_t size)
{
    // A payload of "abc", a zero byte and "x" (size 5) gives "abc"; one without a zero byte gives
    // all its bytes. Null is tested first because strnlen may not be given it.
    return data ? std::string(data, strnlen(data, size)) : std::string();
}

long KscCharacter::netFun(int id, const char* data, IOMSG* msg)
{
    // Unknown ids leave at once, with data and msg untouched, so the item sees the message exactly
    // as it came.
    const int which = kDispatch.indexOf(id);
    if (which == kDispatch.kNone)
        return Item::netFun(id, data, msg);
    // Null data, a null message or a length of zero or less all become size 0. The readers below
    // then find no field, so the cases need no null checks of their own before reading.
    const size_t size = data && msg && msg->length > 0 ? size_t(msg->length) : 0;
    // The cases run scripts and overridable operations that may drop the character or its parent.
    // These two references keep both alive until netFun returns.
    script::VREFT<KscCharacter> hold(this);
    Item* parent = getParent();
    script::VREFT<Item> keepParent(parent);
    Reader in(data, size);
    switch (Message(which))
    {
    case mSetRole64State:
    {
        TBDATA::CDBRow* scp = ReadyScp();
        if (!size || !scp)
            return 1;
        const int32_t role = scp->GetInt(0);
        // The payload goes as one binary value into column 44 of the role's row in the server
        // database. The shared row only supplies the key, its column 0.
        TBDATA::CDBRow row(CGameStatic::kServerDb, "rolescp", 0, &role, 0);
        if (row.IsValid())
            row.SetBinary(44, data, int32_t(size));
        return 1;
    }
    case mAreaChg:
    {
        auto area = in.read<int32_t>();
        ShareDt* dt = GetShareDt();
        // Only column 9 of the shared row is written. The character is not moved and m_AreaId
        // stays as it is; mServerSetpos is the message that goes through ChgArea.
        if (area && dt && dt->IsReady() && dt->rolescp.IsValid())
            dt->rolescp.SetInt(9, *area);
        return 1;
    }
    case mPvpGameSt:
    {
        // The test is for a value being present, not for it being nonzero, so a sent 0 reaches the
        // script as well.
        if (auto value = in.read<int32_t>(); value && parent)
            parent->scriptprc("PVPGameStart", script::ARGS(long(*value)));
        return 1;
    }
    case mNetScriptFun:
    {
        if (!TakesServerScript("KscCharacter", "NetScriptFun", size, msg))
            return 1;
        const std::string text = NetScriptFunText(data, size);
        ixprobe::getInstance()->trace("ksSelf::netFun:NetScriptFun 执行脚本:%s \n", text.c_str());
        Toolset::RunGameScriptFun(parent, text.c_str());
        return 1;
    }
    case mShowParts:
    {
        if (auto value = in.read<int32_t>(); value && parent)
            parent->funtosub(kActionSlot, script::idOf("ShowParts"), script::ARGS(long(*value)), nullptr);
        return 1;
    }
    case mDelCheck:
    {
        auto kind = in.read<int32_t>();
        if (!kind)
            return 1;
        if (LogicMap* map = GetItemLogicMap(this))
            map->RemoveCheckPoints(*kind);
        return 1;
    }
    case mAddCheck:
    {
        auto type = in.read<int32_t>();
        auto result = in.read<int32_t>();
        auto radius = in.read<int32_t>();
        auto extra = in.read<int32_t>();
        // The four fields have the same width, so when the last one fits, the earlier ones did too
        // and may be dereferenced without a check.
        if (!extra)
            return 1;
        LogicMap* map = GetItemLogicMap(this);
        TBDATA::CDBRow* scp = ReadyScp();
        if (!map || !scp)
            return 1;
        // The position is taken from the role's own role_pos_rote row, columns 1 to 3, and not
        // from the payload. Without that row no check point is added.
        const int32_t role = scp->GetInt(0);
        TBDATA::CDBRow pos(CGameStatic::kServerDb, "role_pos_rote", 0, &role, 0);
        if (!pos.IsValid())
            return 1;
        const K3Vector3 at(pos.GetFloat(1), pos.GetFloat(2), pos.GetFloat(3));
        // The radius is sent in thousandths: 2500 becomes 2.5. The check point is added under the
        // character's current area and role id.
        map->AddCheckPoint(m_AreaId, role, at, *type, *result, float(*radius / 1000.0), *extra, 0);
        return 1;
    }
    case mSetmulti:
    {
        auto factor = in.read<float>();
        auto value = in.read<int32_t>();
        if (!value)
            return 1;
        if (m_pFsm)
            m_pFsm->SetActBlend(*factor, *value);
        // Unlike its neighbours, this message also goes on to the item once its fields are
        // complete, even when no state machine is bound. A short one stops above and never gets
        // there.
        return Item::netFun(id, data, msg);
    }
    case mDClearSet:
    case mClearSet:
    {
        if (!size || !m_pFsm)
            return 1;
        // The state comes as decimal text, not as a binary integer: the characters "12" mean state
        // 12. Both messages share this parsing and differ only in the state machine call.
        const int state = decimalOf(data, size);
        if (which == mDClearSet)
            m_pFsm->DClearSet(state);
        else
            m_pFsm->SwitchState(state);
        return 1;
    }
    case mServerSetpos:
    {
        auto map = in.read<int32_t>();
        auto area = in.read<int32_t>();
        auto entrance = in.read<int32_t>();
        // Twelve bytes are needed; a shorter payload moves nothing. ChgArea is virtual, so a
        // derived class decides how the change is carried out.
        if (entrance)
            ChgArea(*map, *area, *entrance);
        return 1;
    }
    case mRage:
    {
        OnRage();
        return 1;
    }
    case mDead:
    {
        OnDead();
        return 1;
    }
    case mReLive:
    {
        // A payload below 8 bytes still revives the character, just without new column values. The
        // bytes are copied out because the payload need not be aligned for int32.
        if (size >= 2 * sizeof(int32_t))
        {
            int32_t values[2];
            std::memcpy(values, data, sizeof values);
            OnReLive(values);
        }
        else
            OnReLive(nullptr);
        return 1;
    }
    case mChgRoleShow:
    {
        auto kind = in.read<int32_t>();
        ShareDt* dt = GetShareDt();
        if (!kind || !dt || !dt->rolescp.IsValid())
            return 1;
        // Runs before the reads below, so that the role id and the rolesvp value used for the name
        // are those left by the rest of the payload.
        CGameStatic::PackToRows(in.here(), in.left(), dt);
        const long role = dt->rolescp.GetInt(0);
        // A nonzero kind stores a new name in column 6 and tells every child of the group, passing
        // the shared rows along. Kind 0 stores no name and tells only the action item.
        if (*kind != 0)
        {
            std::string name;
            CGameStatic::MakeAttrFieldName(*kind, dt->rolesvp.GetInt(2), name, "user.mdb");
            dt->rolescp.SetString(6, name.c_str());
            script::CLALLFUNEXDATA extra("SETBODYID", this, dt);
            if (parent)
                parent->funtoallsub(script::idOf("SETBODYID"), script::ARGS(role), &extra, 0);
        }
        else if (parent)
            parent->funtosub(kActionSlot, script::idOf("SETBODYIDEX"), script::ARGS(role), nullptr);
        return 1;
    }
    case mSetDisCfg:
    {
        auto first = in.read<uint8_t>();
        auto second = in.read<uint8_t>();
        ShareDt* dt = GetShareDt();
        if (!second || !dt)
            return 1;
        // The first byte is stored in the shared row before the action item is told, so the item
        // finds the new value there. The item gets both bytes and column 0 of rolesvp.
        dt->rolesvp.SetByte(33, *first);
        script::ARGS args{long(*first), long(*second)};
        args.add(long(dt->rolesvp.GetInt(0)));
        if (parent)
            parent->funtosub(kActionSlot, kSetDisCfg, args, nullptr);
        return 1;
    }
    case mSetNetMultiDbRow:
    {
        if (!size || !msg)
            return 1;
        // A record whose length runs past the payload ends the walk.
        IOMSG record = *msg;
        // Each record is a 16-bit length followed by that many bytes, so a 5-byte record takes 7.
        // The loop ends when no full length is left; a length of 0 is still a record and is passed
        // on empty.
        while (auto length = in.read<uint16_t>())
        {
            if (in.left() < *length)
                break;
            // The record is a copy of the message with only data and length replaced. It keeps the
            // connection, so a handler can still tell where the record came from.
            record.data = in.here();
            record.length = *length;
            // Through the character's own dispatch, so that a derived class
            // that takes row records sees them; the base hands them on.
            netFun(kSetNetDBRow, in.here(), &record);
            in.skip(*length);
        }
        return 1;
    }
    case mChatContent:
    {
        auto channel = in.read<uint8_t>();
        auto sender = in.read<int32_t>();
        auto text1 = in.text();
        auto text2 = in.text();
        auto text3 = in.text();
        auto time = in.read<DbDateTime>();
        auto slot = in.read<uint8_t>();
        auto message = in.text();
        // Every field and every terminator inside the payload, or nothing.
        if (!message || !slot || !time || !text3 || !text2 || !text1 || !sender || !channel)
            return 1;
        // The slot is one byte, so chatReceive gets keys from 0 to 255 here, and a later message
        // for the same slot replaces the earlier line.
        const int32_t key = *slot;
        TBDATA::CDBRow row(CGameStatic::kServerDb, "chatReceive", 0, &key, 1);
        if (!row.IsValid())
            return 1;
        // A row just made may not carry its key yet.
        row.SetInt(0, key);
        // A text longer than its column (or a time the column refuses)
        // leaves the whole row as it was: never a new sender beside an old
        // message.
        const ChatValues before = ChatValues::of(row);
        const ChatValues line{key,
                              *channel,
                              std::string(*message),
                              *sender,
                              {std::string(*text1), std::string(*text2), std::string(*text3)},
                              *time};
        if (!line.writeTo(row))
        {
            before.writeTo(row);
            ixprobe::getInstance()->trace(
                "KscCharacter::netFun: ChatContent does not fit chatReceive, dropped\n");
            return 1;
        }
        // Reached only when every column took its value, so a refused line is never followed by an
        // update.
        row.Update();
        return 1;
    }
    case mCount:
        break;
    }
    // Only mCount gets here, as every real message returns from its own case. A new case that
    // breaks instead of returning would hand its message to the item too.
    return Item::netFun(id, data, msg);
}
