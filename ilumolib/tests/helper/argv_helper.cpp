// A stand-in for the programs the runtime starts (an opener, an editor, any
// program): writes its argument vector to the file named by
// LUMO2_HELPER_OUT, each entry as "<length>:<bytes>", and with
// LUMO2_HELPER_COPY set one more entry holding the bytes of the file its
// last argument names. Does nothing else.
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const char* out = std::getenv("LUMO2_HELPER_OUT");
    if (!out)
        return 2;
    std::string record;
    auto add = [&record](const std::string& entry)
    {
        record += std::to_string(entry.size());
        record += ':';
        record += entry;
    };
    for (int i = 0; i < argc; ++i)
        add(argv[i]);
    if (std::getenv("LUMO2_HELPER_COPY") && argc > 1)
    {
        std::string bytes;
        if (FILE* f = std::fopen(argv[argc - 1], "rb"))
        {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
                bytes.append(buffer, n);
            std::fclose(f);
        }
        add(bytes);
    }
    FILE* f = std::fopen(out, "wb");
    if (!f)
        return 3;
    std::fwrite(record.data(), 1, record.size(), f);
    return std::fclose(f) == 0 ? 0 : 3;
}
