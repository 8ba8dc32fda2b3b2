#pragma once
// The single-instance lock of the start page. A lock name stands for an
// exclusive lock file in the user's runtime folder ($XDG_RUNTIME_DIR, else
// the temporary folder); the holder also listens on a local socket of the
// same name. A second copy that finds the lock held asks the holder through
// the socket to show its host window and bring it to the front.
#include <string>
#include <thread>

#include "wintypes.h"

namespace gatehouse
{
class InstanceLock
{
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // The lock name of a program folder and the page's name: every byte of
    // the folder that is not an ASCII letter becomes '_', then the name.
    static std::string NameFor(const std::string& folder, const std::string& name);

    // Takes the lock for the host window. False when another holder has it
    // (that holder's window has been asked to come to the front). A lock
    // held under another name is let go first; the same name again is true.
    bool Lock(const std::string& lockName, HWND host);
    void Unlock();
    bool held() const { return m_lockFd >= 0; }

private:
    void serve();

    std::string m_name;
    std::string m_socketPath; // the system's name (GBK)
    HWND m_host = nullptr;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};
} // namespace gatehouse
