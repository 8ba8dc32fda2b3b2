// gmlc [--handler] [--first-line N] FILE
// gmlc --id NAME...
//
// Compiles FILE ("-": standard input) and prints the Lua it becomes. On a
// syntax error prints "FILE:LINE: message" on standard error and exits with
// 1. --handler compiles the text as handler code (a procedure body that sees
// its arguments in args); --first-line numbers the text from N, as for code
// taken out of a page. --id prints the name id of each NAME, one a line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <iterator>
#include <fstream>
#include <string>

#include "gmlfront.h"

namespace
{
int usage()
{
    std::fputs("usage: gmlc [--handler] [--first-line N] FILE\n"
               "       gmlc --id NAME...\n",
               stderr);
    return 2;
}

bool readAll(const std::string& file, std::string& text)
{
    if (file == "-")
    {
        text.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
        return true;
    }
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--id") == 0)
    {
        if (argc < 3)
            return usage();
        for (int i = 2; i < argc; ++i)
            std::printf("%d\n", gml::nameId(argv[i]));
        return 0;
    }
    gml::ChunkKind kind = gml::ChunkKind::Object;
    int firstLine = 1;
    std::string file;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--handler") == 0)
            kind = gml::ChunkKind::Handler;
        else if (std::strcmp(argv[i], "--first-line") == 0 && i + 1 < argc)
            firstLine = std::atoi(argv[++i]);
        else if (file.empty() && (argv[i][0] != '-' || std::strcmp(argv[i], "-") == 0))
            file = argv[i];
        else
            return usage();
    }
    if (file.empty())
        return usage();
    std::string text;
    if (!readAll(file, text))
    {
        std::fprintf(stderr, "gmlc: cannot read %s\n", file.c_str());
        return 2;
    }
    gml::CompileOutput out = gml::compile(text, file == "-" ? "(stdin)" : file, kind, firstLine);
    if (!out.ok)
    {
        std::fprintf(stderr, "%s:%d: %s\n", file == "-" ? "(stdin)" : file.c_str(), out.errorLine,
                     out.error.c_str());
        return 1;
    }
    std::fwrite(out.lua.data(), 1, out.lua.size(), stdout);
    return 0;
}
