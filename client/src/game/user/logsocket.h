#pragma once
// logSocket ("logSocket"): the connection to the login server, an XIo with
// a fall-back over the login servers of the settings file patch.ini (the
// folder above the program's; section "Info", keys "LoginServerIP" and the
// server's number, from 2 on). An attempt that ends without having
// connected since its open arms the retry: 5 seconds later the socket
// closes and opens the next configured server. A connection clears a
// pending retry; a missing entry, or one beginning with "0", ends the list
// and the socket keeps its state. No address is built in.
//
// Scripts use it as any connection: its script methods, properties and
// messages are XIo's. Main thread only.
#include <cstdint>
#include <string>

#include "xio.h"

class logSocket : public XIo
{
    LUMO_SCRIPT_CLASS(logSocket, "logSocket", XIo, XIo)

public:
    static constexpr int64_t kRetryDelay = 5000;
    static constexpr int32_t kFirstServer = 2;

    logSocket() = default;

    void open(const char* url) override;
    void OnConnected() override;
    void OnDisConnected() override;
    void disConnected() override;
    void OnUpdate(unsigned long tick) override;

    // Opens the next configured login server; nothing but the cleared retry
    // when its entry is missing.
    void SwitchToNextServer();

    // patch.ini in the folder above the program's.
    static std::string PatchIniPath();
    // Tests: the program's folder is this one (ending in a separator) until
    // called again with null.
    static void SetProgramFolderForTest(const char* folder);

    int64_t RetryTime() const { return m_retryTime; }
    void SetRetryTime(int64_t ms) { m_retryTime = ms; }
    int32_t ServerIndex() const { return m_serverIndex; }

private:
    void armRetry();

    int64_t m_retryTime = -1;
    int32_t m_serverIndex = kFirstServer;
    // An open whose attempt has neither connected nor ended yet.
    bool m_attempting = false;
};
