// testgameserver: the loopback test game server as a program, for the
// sample game. Prints "port <game port> <developer port>" on one line once
// it listens, then serves until SIGTERM, SIGINT, or the end of the pipe its
// parent gave it (--watch-fd), so it never outlives the game that started it.
//
//   testgameserver --accounts FILE [--add-account NAME --settings FILE]
//                  [--host 127.0.0.1] [--port 0] [--dev-port -1]
//                  [--room NAME] [--desks N] [--watch-fd N]
//
// --add-account makes NAME on first start with a random password, stored in
// the accounts file only as a salted hash; the password goes into the
// player's settings file (mode 0600) and nowhere else.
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

#include "testgameserver.h"
#include "xkeel.h"

XKEEL_DEFINE_GETTERS()

namespace
{
volatile sig_atomic_t g_stop = 0;
void onSignal(int) { g_stop = 1; }

// The settings file: "[login]", "user=NAME", "password=...". Written new
// and renamed, readable by the player only.
bool writeSettings(const std::string& path, const std::string& user, const std::string& password)
{
    const std::string temp = path + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const std::string text = "[login]\nuser=" + user + "\npassword=" + password + "\n";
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
    std::fprintf(stderr, "usage: testgameserver --accounts FILE [--add-account NAME --settings FILE] [--host H] "
                         "[--port N] [--dev-port N] [--room NAME] [--desks N] [--watch-fd N]\n");
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    testserver::TestGameServer::Options options;
    std::string accountsPath, addAccount, settingsPath;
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
        else if (a == "--desks")
            options.roomDesks = std::atoi(v);
        else if (a == "--watch-fd")
            watchFd = std::atoi(v);
        else
            return usage();
    }
    if (accountsPath.empty() || (!addAccount.empty() && settingsPath.empty()))
        return usage();
    prctl(PR_SET_PDEATHSIG, SIGTERM);

    testserver::TestGameServer server(options);
    testserver::Accounts& accounts = server.AccountsForSetUp();
    if (access(accountsPath.c_str(), F_OK) == 0 && !accounts.Load(accountsPath))
    {
        std::fprintf(stderr, "testgameserver: the accounts file %s cannot be read\n", accountsPath.c_str());
        return 1;
    }
    if (!addAccount.empty() && (!accounts.Has(addAccount) || access(settingsPath.c_str(), F_OK) != 0))
    {
        const std::string password = testserver::RandomPassword();
        if (password.empty() || !accounts.Add(addAccount, 1000 + static_cast<int64_t>(accounts.Size()), password) ||
            !accounts.Save(accountsPath) || !writeSettings(settingsPath, addAccount, password))
        {
            std::fprintf(stderr, "testgameserver: the account %s cannot be made\n", addAccount.c_str());
            return 1;
        }
    }
    if (!server.Start())
    {
        std::fprintf(stderr, "testgameserver: cannot listen on %s\n", options.host.c_str());
        return 1;
    }
    std::printf("port %d %d\n", server.Port(), options.devPort >= 0 ? server.DevPort() : -1);
    std::fflush(stdout);

    struct sigaction sa{};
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
