// String-resource files on arbitrary bytes: the numbered dictionary loaded
// from memory and from a file, and the translation dictionary fed the same
// bytes. Every entry found is read to its end; lookups of texts from the
// input must return.
//
// The translation dictionary is process-wide and only grows, so its source
// is compiled in here and emptied after every input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "qfxdiskname.h"
#include "strres/stringresdic.cpp"

namespace
{
std::string TempFile()
{
    return "/tmp/strres_fuzz." + std::to_string(getpid());
}

size_t Touch(const char* text)
{
    return std::strlen(text);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    const char* text = reinterpret_cast<const char*>(data);
    volatile size_t sum = 0;

    StringResMgr fromMemory;
    if (fromMemory.LoadStringResFromMemory(text, int(size)))
        for (int id : {0, 1, 2, 10, 100, 1000, 65535, 0x7FFFFFFF})
            sum = sum + Touch(fromMemory.GetStringRes(id));

    // The same bytes as a file, the way libraries load theirs.
    const std::string path = TempFile();
    if (FILE* f = qfx::disk::FOpen(path.c_str(), "wb"))
    {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
        // A file's text ends with two zero bytes, as the loader adds them.
        std::string ended(text, size);
        ended.append(2, '\0');
        StringResMgr ref;
        ref.LoadStringResFromMemory(ended.data(), int(ended.size()));
        StringResMgr fromFile;
        if (fromFile.LoadStringRes(path.c_str()))
            for (int id : {0, 1, 2, 10, 100, 1000})
                if (std::strcmp(fromFile.GetStringRes(id), ref.GetStringRes(id)) != 0)
                    std::abort();
        qfx::disk::Remove(path.c_str());
    }

    _qfxLoadStringResDic(text, int(size));
    // Lookups: each line of the input, and a wide text made of its bytes.
    std::string line;
    for (size_t i = 0; i <= size; ++i)
    {
        if (i == size || data[i] == '\n')
        {
            sum = sum + _qfxGetStringResByStrA(line.c_str()).size();
            line.clear();
        }
        else if (data[i] != '\r' && data[i] != 0)
        {
            line.push_back(char(data[i]));
        }
    }
    std::u16string wide(size / 2, u'\0');
    std::memcpy(wide.data(), data, wide.size() * 2);
    sum = sum + _qfxGetStringResByStrW(wide.c_str()).size();
    (void)sum;

    Dictionary& dic = Dic();
    std::lock_guard<std::mutex> guard(dic.lock);
    dic.map.clear();
    return 0;
}
