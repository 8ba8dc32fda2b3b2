// Unpacking a downloaded archive of 2,000 small files (1 to 8 KB) and 20
// files of 2 MB: into a folder (each file written whole through a temporary
// file), and into one package the way the page does it (per file: open the
// package, add the file, save the directory). Each iteration runs both on
// the same archive and then reads every file of the package back through
// the file library ("lpack<package>://name"). The counters give files and
// MB per second of each, and package_over_folder, the time of the package
// against the folder (above 1: the package is slower).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <minizip/zip.h>

#include "lpk3writer.h"
#include "unzipcmd.h"
#include "xleaffactory.h"

namespace
{
using namespace gatehouse;

constexpr int kSmall = 2000;
constexpr int kLarge = 20;
constexpr size_t kLargeSize = 2 * 1024 * 1024;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The archive, written once, and the names and sizes of its files.
struct Fixture
{
    std::string root;
    std::string archive;
    std::vector<std::string> names;
    double megabytes = 0;

    Fixture()
    {
        std::string templ = (std::filesystem::temp_directory_path() / "unpack_bench-XXXXXX").string();
        if (!::mkdtemp(templ.data()))
            std::abort();
        root = templ + "/";
        archive = root + "game.zip";
        zipFile z = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
        if (!z)
            std::abort();
        std::mt19937 rng(11);
        auto add = [&](const std::string& name, size_t size)
        {
            // Text-like bytes, so the archive compresses as game files do.
            std::string bytes(size, '\0');
            for (size_t i = 0; i < size; ++i)
                bytes[i] = static_cast<char>('a' + (rng() % 8 == 0 ? rng() % 26 : i % 13));
            zip_fileinfo info{};
            if (zipOpenNewFileInZip64(z, ("game/" + name).c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      1, size >= 0xFFFFFFFFu) != ZIP_OK ||
                zipWriteInFileInZip(z, bytes.data(), static_cast<unsigned>(size)) != ZIP_OK ||
                zipCloseFileInZip(z) != ZIP_OK)
                std::abort();
            names.push_back(name);
            megabytes += static_cast<double>(size) / (1024 * 1024);
        };
        for (int i = 0; i < kSmall; ++i)
            add("ui/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt", 1024 + rng() % (7 * 1024));
        for (int i = 0; i < kLarge; ++i)
            add("big/b" + std::to_string(i) + ".bin", kLargeSize);
        if (zipClose(z, nullptr) != ZIP_OK)
            std::abort();
    }
    ~Fixture()
    {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Writes each extracted file into the package as the page's "wtbuftolpk"
// does.
class IntoPackage : public UnZipNotify
{
public:
    IntoPackage(std::string package, std::string folder) : m_package(std::move(package)), m_folder(std::move(folder))
    {
    }
    bool WantFile(const char*) override { return false; }
    void Data(const char* path, const void* bytes, uint32_t count) override
    {
        if (bytes && count)
        {
            m_buffer.append(static_cast<const char*>(bytes), count);
            return;
        }
        LPK3* pkg = OpenPackage(m_package.c_str());
        if (!pkg || !pkg->AddFile(path + m_folder.size(), m_buffer.data(), m_buffer.size()) || !pkg->SaveDirectory())
            std::abort();
        m_buffer.clear();
    }

private:
    std::string m_package, m_folder, m_buffer;
};

void BM_UnpackArchive(benchmark::State& state)
{
    Fixture& f = fixture();
    double folderTime = 0, packageTime = 0, readTime = 0;
    int round = 0;
    for (auto _ : state)
    {
        const std::string tag = std::to_string(round++);
        const std::string folder = f.root + "folder" + tag + "/";
        const std::string package = f.root + "package" + tag + ".lpk";

        const double t0 = now();
        ArchiveHandle a = OpenArchive(f.archive);
        if (ExtractAll(a, folder, nullptr, true) != 1)
            std::abort();
        CloseArchive(a);
        const double t1 = now();
        IntoPackage into(package, folder);
        a = OpenArchive(f.archive);
        if (ExtractAll(a, folder, &into, true) != 1)
            std::abort();
        CloseArchive(a);
        CloseAllPackages();
        const double t2 = now();
        xleafFactoryImp files;
        int64_t bytes = 0;
        for (const std::string& name : f.names)
        {
            ixleaf* file = files.open(("lpack<" + package + ">://" + name).c_str(), XLEAF_READ, 0);
            if (!file || !file->isValid())
                std::abort();
            bytes += file->getSize();
            file->release(__FILE__, __LINE__, "unpack_bench");
        }
        benchmark::DoNotOptimize(bytes);
        const double t3 = now();
        folderTime += t1 - t0;
        packageTime += t2 - t1;
        readTime += t3 - t2;

        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        std::filesystem::remove(package, ec);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    const double files = static_cast<double>(f.names.size());
    state.counters["folder_files_per_s"] = files * n / folderTime;
    state.counters["folder_MB_per_s"] = f.megabytes * n / folderTime;
    state.counters["package_files_per_s"] = files * n / packageTime;
    state.counters["package_MB_per_s"] = f.megabytes * n / packageTime;
    state.counters["package_over_folder"] = packageTime / folderTime;
    state.counters["xleaf_read_MB_per_s"] = f.megabytes * n / readTime;
}
BENCHMARK(BM_UnpackArchive)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
