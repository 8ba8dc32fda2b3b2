#include "instancelock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "cryptodigest.h"
#include "ixprobe.h"
#include "qfxdiskname.h"
#include "winwindow.h"

namespace gatehouse
{
namespace
{
template <class... Args> void trace(const char* format, Args... args)
{
    if (ixprobe* probe = ixprobe::getInstance())
        probe->trace(format, args...);
}

const char kRequest[] = "show\n";
const char kAnswer[] = "ok\n";
// A holder that does not answer in this time is taken as gone.
constexpr int kAnswerMs = 2000;

// The user's runtime folder (private to the user), else the temporary one.
std::string lockFolder()
{
    for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"})
    {
        const char* value = std::getenv(variable);
        std::string folder;
        struct stat st{};
        if (value && value[0] == '/' && qfx::disk::FromDiskForm(value, folder) &&
            qfx::disk::Stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return folder;
    }
    return "/tmp";
}

// A file name for the lock name: as it is when it is short and plain, else
// its digest, so neither its length nor its bytes can make a bad name.
std::string fileBase(const std::string& name, bool hashed)
{
    bool plain = !hashed && !name.empty() && name.size() <= 64;
    for (char c : name)
        plain = plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.');
    if (plain)
        return "gatehouse-" + name;
    return "gatehouse-" + platform_crypto::Md5WordText(platform_crypto::Md5Of(name.data(), name.size()));
}

bool socketAddress(const std::string& path, sockaddr_un& address)
{
    const std::string disk = qfx::disk::DiskPath(path.c_str());
    if (disk.empty() || disk.size() >= sizeof address.sun_path)
        return false;
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, disk.c_str(), disk.size() + 1);
    return true;
}

bool waitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    int n;
    while ((n = ::poll(&p, 1, ms)) < 0 && errno == EINTR)
    {
    }
    return n > 0;
}

// Asks the holder to bring its window to the front and waits for its word.
void askHolder(const std::string& socketPath)
{
    sockaddr_un address;
    if (socketPath.empty() || !socketAddress(socketPath, address))
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, kRequest, sizeof kRequest - 1, MSG_NOSIGNAL) == ssize_t(sizeof kRequest - 1))
    {
        char answer[8];
        if (waitReadable(fd, kAnswerMs))
            (void)::recv(fd, answer, sizeof answer, 0);
    }
    else
        trace("LockUniqueInstance: the holder cannot be asked: %d\n", errno);
    ::close(fd);
}
} // namespace

InstanceLock::~InstanceLock()
{
    Unlock();
}

std::string InstanceLock::NameFor(const std::string& folder, const std::string& name)
{
    std::string out = folder;
    for (char& c : out)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            c = '_';
    return out + name;
}

bool InstanceLock::Lock(const std::string& lockName, HWND host)
{
    if (held())
    {
        if (lockName == m_name)
            return true;
        Unlock();
    }
    const std::string folder = lockFolder();
    std::string base = fileBase(lockName, false);
    // A socket name has little room: the digest is shorter.
    sockaddr_un address;
    if (!socketAddress(folder + "/" + base + ".sock", address))
        base = fileBase(lockName, true);
    const std::string lockPath = folder + "/" + base + ".lock";
    std::string socketPath = folder + "/" + base + ".sock";
    if (!socketAddress(socketPath, address))
        socketPath.clear();

    const int fd = qfx::disk::Open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        // Without a lock file nobody can be told apart: this copy goes on.
        trace("LockUniqueInstance: cannot open [%s]: %d\n", lockPath.c_str(), errno);
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
    {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
        {
            askHolder(socketPath);
            return false;
        }
        trace("LockUniqueInstance: cannot lock [%s]: %d\n", lockPath.c_str(), error);
        return true;
    }
    m_lockFd = fd;
    m_name = lockName;
    m_host = host;
    if (socketPath.empty())
    {
        trace("LockUniqueInstance: no room for a socket name in [%s]\n", folder.c_str());
        return true;
    }
    // A socket left by a holder that ended without letting go.
    qfx::disk::Remove(socketPath.c_str());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 || ::pipe2(m_wake, O_CLOEXEC) != 0)
    {
        trace("LockUniqueInstance: cannot listen on [%s]: %d\n", socketPath.c_str(), errno);
        if (listener >= 0)
            ::close(listener);
        m_wake[0] = m_wake[1] = -1;
        return true;
    }
    m_listenFd = listener;
    m_socketPath = socketPath;
    m_thread = std::thread([this] { serve(); });
    return true;
}

void InstanceLock::serve()
{
    while (true)
    {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        if (!(p[0].revents & POLLIN))
            continue;
        const int client = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        char request[16] = {};
        if (waitReadable(client, kAnswerMs) && ::recv(client, request, sizeof request - 1, 0) > 0 &&
            std::strncmp(request, kRequest, sizeof kRequest - 1) == 0)
        {
            // Both only change the window's state and queue its notices, so
            // they are safe from this thread while the owner waits.
            ShowWindow(m_host, SW_SHOW);
            SetForegroundWindow(m_host);
            (void)::send(client, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
        }
        ::close(client);
    }
}

void InstanceLock::Unlock()
{
    if (m_thread.joinable())
    {
        const char stop = 1;
        (void)!::write(m_wake[1], &stop, 1);
        m_thread.join();
    }
    for (int* fd : {&m_listenFd, &m_wake[0], &m_wake[1]})
    {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (!m_socketPath.empty())
        qfx::disk::Remove(m_socketPath.c_str());
    m_socketPath.clear();
    if (m_lockFd >= 0)
    {
        ::flock(m_lockFd, LOCK_UN);
        ::close(m_lockFd);
    }
    m_lockFd = -1;
    m_name.clear();
    m_host = nullptr;
}
} // namespace gatehouse
