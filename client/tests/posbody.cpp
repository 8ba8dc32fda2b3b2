/*
 * Keeps the state of a fake body and a fake message sender so that tests can read what was done to
 * them. A call through the physics interface reaches the inner part, which changes the owning
 * body's fields, logs a line and, when the position was set or stepped, calls onMoved last. The
 * sender stores a copy of the bytes of each message it takes.
 */
#include "posbody.h"

#include <cstdarg>
#include <cstdio>

#include "xmem.h"

namespace postest
{
// An unknown id sets *out to null and answers 0, so a caller never keeps a stale pointer.
int PosTestBody::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    if (id == IID_IPhysics4Game)
        *out = static_cast<IPhysics4Game*>(&m_part);
    else if (id == IID_IBeRefObject)
        *out = &m_ref;
    else
        *out = nullptr;
    return *out ? 1 : 0;
}

// Weak references are emptied before the base class takes the item down.
bool PosTestBody::OnDelete()
{
    m_ref.DelSelf();
    return Item::OnDelete();
}

void PosTestBody::log(const char* format, ...)
{
    // A longer line is cut to 127 characters.
    char line[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    calls.push_back(line);
}

// Steps add to both pos and moved, while IPhy_SetPos leaves moved and steps alone. From x = 3 a
// step of 1 gives pos.x 4 and adds 1 to moved.x.
void PosTestBody::Part::IPhy_SetStep(const D3DXVECTOR3& s)
{
    body.moved += s;
    body.pos += s;
    ++body.steps;
    body.log("SetStep %.4f,%.4f,%.4f", s.x, s.y, s.z);
    if (body.onMoved)
        body.onMoved(body.pos);
}

// Relative and not wrapped to a full turn: yaw 1.0 with a step of 0.5 becomes 1.5. IPhy_SetDir
// replaces the yaw instead.
void PosTestBody::Part::IPhy_SetAngStep(float d)
{
    body.yaw += d;
    body.log("SetAngStep %.4f", d);
}

void PosTestBody::Part::IPhy_SetPos(const D3DXVECTOR3& p)
{
    body.pos = p;
    body.log("SetPos %.4f,%.4f,%.4f", p.x, p.y, p.z);
    if (body.onMoved)
        body.onMoved(body.pos);
}

void PosTestBody::Part::IPhy_SetDir(float a)
{
    body.yaw = a;
    body.log("SetDir %.4f", a);
}

// Stored and logged only; nothing here moves pos by it.
void PosTestBody::Part::IPhy_SetFallSpeed(float y)
{
    body.vspeed = y;
    body.log("SetVSpeed %.4f", y);
}

void PosTestBody::Part::IPhy_SetG(float g)
{
    body.gravity = g;
    body.log("SetG %.4f", g);
}

const script::MemberTable& PosTestBody::scriptMemberTable()
{
    using M = script::Members<PosTestBody>;
    static const script::MemberTable t = script::MemberTable::make<PosTestBody, Item>({
        M::getter("steps", [](PosTestBody& b) { return script::Ret::integer(b.steps); }),
        M::getter("movedX", [](PosTestBody& b) { return script::Ret::real(b.moved.x); }),
        M::getter("movedZ", [](PosTestBody& b) { return script::Ret::real(b.moved.z); }),
        M::getter("yaw", [](PosTestBody& b) { return script::Ret::real(b.yaw); }),
    });
    return t;
}

int PosTestChar::QueryInterface2(uint64_t id, void** out)
{
    if (!out)
        return 0;
    *out = id == MsgSendInterface::kId ? static_cast<MsgSendInterface*>(this) : nullptr;
    return *out ? 1 : 0;
}

namespace
{
// Copies by size, so zero bytes inside a message survive.
std::string bytesOf(xmem* buffer)
{
    return buffer ? std::string(buffer->getBuf(), buffer->getSize()) : std::string();
}
} // namespace

// The message is recorded even when there is no parent to pass it on to.
void PosTestChar::SendToServer(const char* name, xmem* buffer)
{
    sent.push_back({"server", name, bytesOf(buffer)});
    if (viaTos && getParent())
        getParent()->tos(name, buffer->getBuf(), int(buffer->getSize()), 0);
}

// With peers off nothing is recorded, and false tells the caller that this path took nothing.
bool PosTestChar::SendToPeers(const char* name, xmem* buffer)
{
    if (!peers)
        return false;
    sent.push_back({"peers", name, bytesOf(buffer)});
    return true;
}

void registerClasses()
{
    if (!script::ScrivoObject::hasClass("PosTestBody"))
        script::ScrivoObject::addClass("PosTestBody", new PosTestBody());
    if (!script::ScrivoObject::hasClass("PosTestChar"))
        script::ScrivoObject::addClass("PosTestChar", new PosTestChar());
}
} // namespace postest
