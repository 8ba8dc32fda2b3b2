// The controller: makes the objects, owns them, and pumps them.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <enet/enet.h>

#include "ixcallbackmgr.h"
#include "ixsystemTimer.h"
#include "xcallback.h"
#include "xlumoimp.h"

namespace xlumo
{
namespace
{
// Keeps lists of the listening objects, connections and ENet hosts, and drives them all from
// pump(). Objects enter the lists through listen, connect and adopt; a release never deletes
// directly but asks for a reap, which waits until no pump is running. That lets callbacks close
// and release objects while the lists are being walked. The counter here spans controllers: the
// first one starts ENet and the last one shuts it down.
int g_enetUsers = 0;

// Runs the published controller's pump once per main-loop frame.
class PumpCallback : public xcallback
{
public:
    explicit PumpCallback(Controller& ctr) : m_ctr(ctr) {}
    void run() override { m_ctr.pump(); }

private:
    Controller& m_ctr;
};
} // namespace

Slot::Slot(Controller& ctr, xsocketscallback* callback, size_t maxPacket)
    : m_ctr(ctr), m_cb(callback), m_max(maxPacket)
{
}

Slot::~Slot()
{
    // close() has already cleared m_cb, so this reaches only a callback whose slot was never
    // closed.
    if (m_cb)
        m_cb->setTransportObject(nullptr);
}

int Slot::Release(const char* file, int line, const char* func)
{
    if (m_ref <= 0)
        return xclass_detail::reportOverRelease(file, line, func);
    if (--m_ref > 0)
        return m_ref;
    // Outside a pump this may delete the slot before returning, so no member is touched
    // afterwards.
    m_ctr.reapSoon();
    return 0;
}

void Slot::close()
{
    if (!m_open)
        return;
    // Cleared first, so a nested close returns at once and the slot's own reference is dropped
    // only once.
    m_open = false;
    stopListening();
    m_cb = nullptr;
    // The reference the listening object held for itself.
    Release(__FILE__, __LINE__, "ixlumoslot::close");
}

bool Slot::offer(uintptr_t token)
{
    // onAccept may close this slot, which clears m_cb; the local reference keeps the callback
    // alive through the call.
    xref<xsocketscallback> cb(m_cb);
    if (!cb || !m_open)
        return false;
    return cb->onAccept(token, 0) != nullptr;
}

Controller::Controller(bool attachToTimer) : m_attachToTimer(attachToTimer)
{
    if (g_enetUsers++ == 0)
        enet_initialize();
}

Controller::~Controller()
{
    // Listening objects first: their callbacks may still let connections go.
    m_reaping = true;
    // m_reaping stays set to the end, so a release made by a destructor cannot start a reap on the
    // lists being emptied here.
    while (!m_slots.empty())
    {
        Slot* s = m_slots.back();
        m_slots.pop_back();
        delete s;
    }
    while (!m_plugs.empty())
    {
        Plug* p = m_plugs.back();
        m_plugs.pop_back();
        delete p;
    }
    // Hosts must be gone before ENet is shut down, as destroying one calls into ENet.
    m_hosts.clear();
    if (--g_enetUsers == 0)
        enet_deinitialize();
}

int64_t Controller::now()
{
    if (m_clock)
        return m_clock(m_clockContext);
    using namespace std::chrono;
    // Monotonic, so setting the system time neither fires nor delays a time-out.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Wall clock, because the value goes to the peer and monotonic clocks of two machines share no
// starting point.
int64_t Controller::pingClock()
{
    if (m_clock)
        return m_clock(m_clockContext);
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void Controller::attach()
{
    if (!m_attachToTimer || m_attached)
        return;
    // Set before the timer is looked up, so scheduling is tried once per controller, whether or
    // not a list is found.
    m_attached = true;
    if (ixsystemTimer* timer = ixsystemTimer::getInstance())
        if (ixtimerlist* list = timer->timerList(1))
            list->schedule(new PumpCallback(*this), 0, 0, 0);
}

ixlumoslot* Controller::listen(const char* address, xsocketscallback* callback)
{
    Scheme scheme;
    sockaddr_in at{};
    if (!parseAddress(address, scheme, at))
        return nullptr;
    attach();
    Slot* slot = scheme == Scheme::Tcp ? newTcpSlot(*this, at, callback, m_max)
                                       : newEnetSlot(*this, at, callback, m_max);
    if (slot)
    {
        if (callback)
            callback->setTransportObject(slot);
        m_slots.push_back(slot);
    }
    return slot;
}

ixlumoplug* Controller::connect(const char* address, xlumoplugcallback* callback)
{
    Scheme scheme;
    sockaddr_in to{};
    if (!parseAddress(address, scheme, to))
        return nullptr;
    attach();
    Plug* plug = scheme == Scheme::Tcp ? newTcpClient(*this, to, callback, m_max)
                                       : newEnetClient(*this, to, callback, m_max);
    if (plug)
        m_plugs.push_back(plug);
    return plug;
}

ixudp* Controller::createUdp()
{
    attach();
    return newUdp(*this);
}

void Controller::unwatchFd(int fd)
{
    m_fds.erase(std::remove(m_fds.begin(), m_fds.end(), fd), m_fds.end());
}

int Controller::pump()
{
    // A count, not a flag: a callback may pump again, and only the outermost pump may free
    // objects.
    ++m_depth;
    int calls = 0;
    int64_t t = now();
    // Copies: callbacks may make and drop objects while these run.
    std::vector<std::shared_ptr<EnetHost>> hosts = m_hosts;
    for (auto& h : hosts)
    {
        calls += h->service();
        h->expireHalfOpen(t);
    }
    // Walked by index because callbacks may append and move the storage. Nothing is erased
    // meanwhile, as reap waits for depth 0, and objects added during the walk get their turn in
    // it.
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i]->isOpen())
            calls += m_slots[i]->pump();
    for (size_t i = 0; i < m_plugs.size(); ++i)
        calls += m_plugs[i]->pump(t);
    // Copied again so that hosts made by callbacks in this pump are flushed too.
    hosts = m_hosts;
    for (auto& h : hosts)
        h->flush();
    // Must come before reap(), which does nothing while the depth is above 0.
    --m_depth;
    reap();
    return calls;
}

void Controller::reapSoon()
{
    if (m_depth == 0)
        reap();
}

// Frees what nobody holds and no wire needs. Freeing may release further
// objects (a listening object's callback letting go of its connections), so
// everything is taken out of the lists before it is deleted, and the round
// repeats until nothing more is freed.
void Controller::reap()
{
    // Releases made by the deletes below come back here and return; the running loop picks those
    // objects up in its next round.
    if (m_depth > 0 || m_reaping)
        return;
    m_reaping = true;
    for (bool again = true; again;)
    {
        std::vector<Plug*> plugs;
        std::vector<Slot*> slots;
        for (size_t i = 0; i < m_plugs.size();)
        {
            if (m_plugs[i]->reapable())
            {
                plugs.push_back(m_plugs[i]);
                m_plugs.erase(m_plugs.begin() + static_cast<std::ptrdiff_t>(i));
            }
            else
                ++i;
        }
        for (size_t i = 0; i < m_slots.size();)
        {
            if (m_slots[i]->reapable())
            {
                slots.push_back(m_slots[i]);
                m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(i));
            }
            else
                ++i;
        }
        for (Slot* s : slots)
            delete s;
        for (Plug* p : plugs)
            delete p;
        // Say a slot's callback holds the last reference to a closed connection: round one deletes
        // the slot, round two the connection, and round three finds nothing and ends the loop.
        again = !plugs.empty() || !slots.empty();
    }
    // A host nobody else holds any more.
    m_hosts.erase(std::remove_if(m_hosts.begin(), m_hosts.end(),
                                 [](const std::shared_ptr<EnetHost>& h) { return h.use_count() == 1; }),
                  m_hosts.end());
    m_reaping = false;
}

void Controller::wait(int ms)
{
    std::vector<pollfd> fds;
    for (int fd : m_fds)
        fds.push_back(pollfd{fd, POLLIN, 0});
    for (auto& h : m_hosts)
        fds.push_back(pollfd{h->fd(), POLLIN, 0});
    // With nothing to watch this returns at once instead of sleeping for ms.
    if (fds.empty())
        return;
    ::poll(fds.data(), fds.size(), ms);
}

ixlumoplug* Controller::adopt(ixlumoslot* slot, uintptr_t socket, unsigned char, xlumoplugcallback* callback)
{
    // The pointer is only compared with the list, so a slot already freed is refused without being
    // read.
    auto it = std::find(m_slots.begin(), m_slots.end(), static_cast<Slot*>(slot));
    if (!slot || it == m_slots.end() || !(*it)->isOpen())
        return nullptr;
    Plug* plug = (*it)->adopt(socket, callback);
    if (plug)
        m_plugs.push_back(plug);
    return plug;
}
} // namespace xlumo
