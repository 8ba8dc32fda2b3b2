// A program the page-command tests start: writes its arguments, one a line,
// to "argv.txt" beside itself, then waits to be killed (at most 60 s).
#include <csignal>
#include <cstdio>
#include <string>

#include <unistd.h>

int main(int argc, char** argv)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return 1;
    std::string folder(self, static_cast<size_t>(n));
    folder.resize(folder.rfind('/') + 1);
    const std::string part = folder + "argv.part", done = folder + "argv.txt";
    if (FILE* f = std::fopen(part.c_str(), "wb"))
    {
        for (int i = 1; i < argc; ++i)
            std::fprintf(f, "%s\n", argv[i]);
        std::fclose(f);
        std::rename(part.c_str(), done.c_str());
    }
    alarm(60);
    for (;;)
        pause();
}
