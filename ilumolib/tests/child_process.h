#pragma once
// Runs work in a child process of the test program and checks on it while it
// still runs: the child does its work, says so, and waits; the parent looks,
// lets the child exit normally and gets its exit status. Exit handlers run in
// the child only.
#include <cstdlib>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace childprocess
{
// The child's exit status (-1 when it did not exit normally).
inline int run(const std::function<void()>& work, const std::function<void()>& whileRunning)
{
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    char byte = 1;
    if (pid == 0)
    {
        close(ready[0]);
        close(go[1]);
        work();
        (void)!write(ready[1], &byte, 1);
        (void)!read(go[0], &byte, 1);
        std::exit(0);
    }
    close(ready[1]);
    close(go[0]);
    const bool workDone = read(ready[0], &byte, 1) == 1;
    if (workDone)
        whileRunning();
    (void)!write(go[1], &byte, 1);
    close(go[1]);
    close(ready[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return workDone && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace childprocess
