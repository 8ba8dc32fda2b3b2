#pragma once
// Tests that write or read "xkeel.ini" beside their program hold this scope:
// test programs of one folder run at the same time, so the scope takes a
// lock file first. It starts without the file and removes it at its end.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <string>

#include "qfxdiskname.h"
#include "qfxmodule.h"
#include "winprofile.h"

class XkeelIniScope
{
public:
    XkeelIniScope() : m_ini(qfxGetProgramFolder() + "xkeel.ini")
    {
        std::string lock = m_ini + ".testlock";
        m_lock = qfx::disk::Open(lock.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (m_lock >= 0)
            flock(m_lock, LOCK_EX);
        qfx::disk::Remove(m_ini.c_str());
    }
    ~XkeelIniScope()
    {
        qfx::disk::Remove(m_ini.c_str());
        if (m_lock >= 0)
            close(m_lock); // drops the lock
    }
    XkeelIniScope(const XkeelIniScope&) = delete;
    XkeelIniScope& operator=(const XkeelIniScope&) = delete;

    // Writes key = value into [xkeel].
    bool set(const char* key, const char* value)
    {
        return WritePrivateProfileStringA("xkeel", key, value, m_ini.c_str()) != 0;
    }
    const std::string& path() const { return m_ini; }

private:
    std::string m_ini;
    int m_lock = -1;
};
