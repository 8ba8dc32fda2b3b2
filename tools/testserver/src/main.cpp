// testgameserver: the loopback test game server as a program, for the
// sample game. Prints "port <game port> <developer port>" on one line once
// it listens, then serves until SIGTERM, SIGINT, or the end of the pipe its
// parent gave it (--watch-fd), so it never outlives the game that started it.
//
//   testgameserver --accounts FILE [--add-account NAME --settings FILE]
//                  [--host 127.0.0.1] [--port 0] [--dev-port -1] [--p2p-port -1]
//                  [--room NAME] [--desks N] [--token-idle-ms 600000] [--watch-fd N]
//                  [--role FILE] [--other FILE] [--chat-port -1] [--chat-log FILE]
//                  [--npc FILE]
//
// --add-account makes NAME on first start with a random password, stored in
// the accounts file only as a salted hash; the password goes into the
// player's settings file (mode 0600) and nowhere else. Each start writes the
// ports and the room it serves into that file too. --role names the sample
// role (a file of the game's data) that enters the world once the player's
// game connection has entered the room; --other names another player's
// role (the same form, with its walk) that the server shows in the room
// after it and walks round its circle. --chat-port also listens as the
// sample's chat server (its port goes into the settings file too): the
// other player greets the player there, and every line the player says is
// appended to the --chat-log file, one a line.
// --npc names an NPC's role (the same form, with its object id) that the
// server places after them, making the player's client the NPC's agent.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "streamencrypt.h"
#include "testgameserver.h"
#include "xkeel.h"

XKEEL_DEFINE_GETTERS()

namespace
{
volatile sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}

// The player's settings file: [login] user, userid, password (the account
// made on the first start) and [server] port, p2pport, room (this start's).
// Written new and renamed, readable by the player only.
struct Settings
{
    std::string user, userId, password;
};

Settings readSettings(const std::string& path)
{
    Settings s;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return s;
    char line[512];
    while (std::fgets(line, sizeof line, f))
    {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        const size_t eq = text.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = text.substr(0, eq), value = text.substr(eq + 1);
        if (key == "user")
            s.user = value;
        else if (key == "userid")
            s.userId = value;
        else if (key == "password")
            s.password = value;
    }
    std::fclose(f);
    return s;
}

bool writeSettings(const std::string& path, const Settings& s, int port, int p2pPort, const std::string& room,
                   int chatPort)
{
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const std::string text = "[login]\nuser=" + s.user + "\nuserid=" + s.userId + "\npassword=" + s.password +
                             "\n[server]\nport=" + std::to_string(port) +
                             "\np2pport=" + std::to_string(p2pPort) + "\nroom=" + room + "\n" +
                             (chatPort >= 0 ? "[chat]\nport=" + std::to_string(chatPort) + "\n" : "");
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) != 0 || !ok || std::rename(temp.c_str(), path.c_str()) != 0)
    {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

int usage()
{
    std::fprintf(stderr,
                 "usage: testgameserver --accounts FILE [--add-account NAME --settings FILE] [--host H] "
                 "[--port N] [--dev-port N] [--p2p-port N] [--room NAME] [--desks N] [--token-idle-ms N] "
                 "[--watch-fd N] [--role FILE] [--other FILE] [--chat-port N] [--chat-log FILE] [--npc FILE]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    testserver::TestGameServer::Options options;
    std::string accountsPath, addAccount, settingsPath, chatLog;
    int watchFd = -1;
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (i + 1 >= argc)
            return usage();
        const char* v = argv[++i];
        if (a == "--accounts")
            accountsPath = v;
        else if (a == "--add-account")
            addAccount = v;
        else if (a == "--settings")
            settingsPath = v;
        else if (a == "--host")
            options.host = v;
        else if (a == "--port")
            options.port = std::atoi(v);
        else if (a == "--dev-port")
            options.devPort = std::atoi(v);
        else if (a == "--room")
            options.roomName = v;
        else if (a == "--token-idle-ms")
            options.tokenIdleMs = std::atoll(v);
        else if (a == "--p2p-port")
            options.p2pPort = std::atoi(v);
        else if (a == "--desks")
            options.roomDesks = std::atoi(v);
        else if (a == "--watch-fd")
            watchFd = std::atoi(v);
        else if (a == "--chat-port")
            options.chatPort = std::atoi(v);
        else if (a == "--chat-log")
            chatLog = v;
        else if (a == "--role" || a == "--other" || a == "--npc")
        {
            testserver::world::Role role;
            std::string error;
            if (!testserver::world::LoadRole(v, role, error))
            {
                std::fprintf(stderr, "testgameserver: the role file %s %s\n", v, error.c_str());
                return 1;
            }
            (a == "--role"    ? options.sampleRole
             : a == "--other" ? options.otherRole
                              : options.npcRole) = role;
        }
        else
            return usage();
    }
    if (accountsPath.empty() || (!addAccount.empty() && settingsPath.empty()))
        return usage();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (options.chatPort >= 0)
    {
        // A key of this start's own; what the other player says comes with
        // its role.
        options.chatKey = testserver::RandomPassword(CStreamEncrypt_Arc4::kMinKey);
        if (options.chatKey.empty())
        {
            std::fprintf(stderr, "testgameserver: no chat key\n");
            return 1;
        }
        if (options.otherRole)
        {
            options.chatGreeting = options.otherRole->greeting;
            options.chatLater = options.otherRole->later;
        }
        if (!chatLog.empty())
            options.chatHeard = [chatLog](const std::string& line)
            {
                if (FILE* f = std::fopen(chatLog.c_str(), "a"))
                {
                    std::fprintf(f, "%s\n", line.c_str());
                    std::fclose(f);
                }
            };
    }

    testserver::TestGameServer server(options);
    testserver::Accounts& accounts = server.AccountsForSetUp();
    if (access(accountsPath.c_str(), F_OK) == 0 && !accounts.Load(accountsPath))
    {
        std::fprintf(stderr, "testgameserver: the accounts file %s cannot be read\n", accountsPath.c_str());
        return 1;
    }
    Settings settings;
    if (!addAccount.empty())
    {
        settings = readSettings(settingsPath);
        if (!accounts.Has(addAccount) || settings.user != addAccount || settings.password.empty())
        {
            const int64_t userId = 1000 + static_cast<int64_t>(accounts.Size());
            settings = Settings{addAccount, std::to_string(userId), testserver::RandomPassword()};
            if (settings.password.empty() || !accounts.Add(addAccount, userId, settings.password) ||
                !accounts.Save(accountsPath))
            {
                std::fprintf(stderr, "testgameserver: the account %s cannot be made\n", addAccount.c_str());
                return 1;
            }
        }
    }
    if (!server.Start())
    {
        std::fprintf(stderr, "testgameserver: cannot listen on %s\n", options.host.c_str());
        return 1;
    }
    if (!addAccount.empty() &&
        !writeSettings(settingsPath, settings, server.Port(), options.p2pPort >= 0 ? server.P2pPort() : -1,
                       options.roomName, options.chatPort >= 0 ? server.ChatPort() : -1))
    {
        std::fprintf(stderr, "testgameserver: the settings file %s cannot be written\n",
                     settingsPath.c_str());
        return 1;
    }
    std::printf("port %d %d %d\n", server.Port(), options.devPort >= 0 ? server.DevPort() : -1,
                options.p2pPort >= 0 ? server.P2pPort() : -1);
    std::fflush(stdout);

    struct sigaction sa
    {
    };
    sa.sa_handler = onSignal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    while (!g_stop)
    {
        if (watchFd >= 0)
        {
            pollfd p{watchFd, POLLIN, 0};
            if (poll(&p, 1, 200) > 0)
            {
                char b;
                if (read(watchFd, &b, 1) <= 0) // the parent is gone
                    break;
            }
        }
        else
            usleep(200 * 1000);
    }
    server.Stop();
    return 0;
}
