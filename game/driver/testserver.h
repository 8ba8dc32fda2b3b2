#pragma once
// The loopback test game server the sample game logs in to, for the
// programs that run the game in their own process (gamerun, the title frame
// benchmark).
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qfxdiskname.h"
#include "qfxmodule.h"

namespace game
{
// The loopback test game server the game logs in to: started beside this
// program before the launcher, stopped by its process id when the run ends.
// It watches a pipe from this process, so it also ends when this one dies.
inline pid_t g_serverPid = -1;
// The lines the player said in the chat, as the server's chat listener
// heard them, one a line (beside the program, written anew each start).
inline std::string chatLogPath()
{
    return qfxGetProgramFolder() + "testgameserver-chat.txt";
}
inline int g_serverWatch = -1; // our end of its watched pipe

inline bool startTestServer()
{
    const std::string folder = qfxGetProgramFolder();
    int out[2], watch[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(watch, O_CLOEXEC) != 0)
        return false;
    // The child gets its standard output on our pipe and the watched end.
    const int savedOut = dup(1);
    dup2(out[1], 1);
    fcntl(watch[0], F_SETFD, 0);
    std::vector<std::string> args = {"testgameserver",
                                     "--accounts",
                                     folder + "testgameserver-accounts.txt",
                                     "--add-account",
                                     "player",
                                     "--settings",
                                     folder + "player.ini",
                                     "--room",
                                     "hall",
                                     "--p2p-port",
                                     "0",
                                     "--watch-fd",
                                     std::to_string(watch[0]),
                                     "--chat-port",
                                     "0",
                                     "--chat-log",
                                     chatLogPath()};
    qfx::disk::Remove(chatLogPath().c_str());
    // The game's sample role (in the game's folder, where the run starts)
    // enters the world after the login.
    // The other player in its room, walking its circle, comes with it, and
    // the guard NPC the player's client thinks for.
    char here[4096];
    if (getcwd(here, sizeof here))
        for (const auto& [option, name] :
             {std::pair{"--role", "samplerole.txt"}, std::pair{"--other", "otherrole.txt"},
              std::pair{"--npc", "guardrole.txt"}})
        {
            const std::string role = std::string(here) + "/" + name;
            struct stat st
            {
            };
            if (qfx::disk::Stat(role.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            {
                args.push_back(option);
                args.push_back(role);
            }
        }
    g_serverPid = qfx::disk::Spawn((folder + "testgameserver").c_str(), args);
    dup2(savedOut, 1);
    close(savedOut);
    close(out[1]);
    close(watch[0]);
    g_serverWatch = watch[1];
    // The line "port ..." tells that it listens (libraries may print first).
    char line[256] = {};
    for (int lines = 0; g_serverPid > 0 && lines < 20 && std::strncmp(line, "port ", 5) != 0; ++lines)
    {
        size_t n = 0;
        while (n < sizeof line - 1 && read(out[0], line + n, 1) == 1 && line[n] != '\n')
            ++n;
        line[n] = 0;
        if (n == 0)
            break;
    }
    close(out[0]);
    if (g_serverPid <= 0 || std::strncmp(line, "port ", 5) != 0)
    {
        std::fprintf(stderr, "the test game server did not start (%s)\n", line);
        return false;
    }
    std::fprintf(stderr, "test game server %d listening (%s)\n", static_cast<int>(g_serverPid), line);
    return true;
}

inline void stopTestServer()
{
    if (g_serverPid <= 0)
        return;
    kill(g_serverPid, SIGTERM);
    int status = 0;
    waitpid(g_serverPid, &status, 0);
    g_serverPid = -1;
    if (g_serverWatch >= 0)
        close(g_serverWatch);
    g_serverWatch = -1;
}
} // namespace game
