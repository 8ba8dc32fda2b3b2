// Unpacking a downloaded archive of 2,000 small files (1 to 8 KB) and 20
// files of 2 MB, and packages of the same files, each beside zlib/minizip
// doing the same work directly.
//
// BM_UnpackArchive: into a folder (each file written whole through a
// temporary file), and into one package the way the page does it (per file:
// open the package, add the file, save the directory). Each iteration runs
// both on the same archive and then reads every file of the package back
// through the file library ("lpack<package>://name"). The counters give
// files and MB per second of each, and package_over_folder, the time of the
// package against the folder (above 1: the package is slower).
//
// BM_UnzipVsMinizip: the archive into a folder by the launcher's unzip and by
// minizip directly (each entry read and written to its file, folders made as
// needed); ours_over_minizip is the time ratio (below 1: ours is faster).
//
// BM_PackageVsZip: the same files stored into one LPK3 package by the package
// writer (added one after another, the directory saved once) and into one zip
// by minizip, stored without compression as the package stores them; then
// every file read back, from the package through the file library by its
// name and from the zip through minizip's unzip in the zip's order.
// write_over_minizip and read_over_minizip are the time ratios.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <minizip/unzip.h>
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
    std::vector<std::string> contents;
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
            if (zipOpenNewFileInZip64(z, ("game/" + name).c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                      Z_DEFLATED, 1, size >= 0xFFFFFFFFu) != ZIP_OK ||
                zipWriteInFileInZip(z, bytes.data(), static_cast<unsigned>(size)) != ZIP_OK ||
                zipCloseFileInZip(z) != ZIP_OK)
                std::abort();
            names.push_back(name);
            contents.push_back(bytes);
            megabytes += static_cast<double>(size) / (1024 * 1024);
        };
        for (int i = 0; i < kSmall; ++i)
            add("ui/d" + std::to_string(i / 100) + "/f" + std::to_string(i) + ".txt",
                1024 + rng() % (7 * 1024));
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
    IntoPackage(std::string package, std::string folder)
        : m_package(std::move(package)), m_folder(std::move(folder))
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
        if (!pkg || !pkg->AddFile(path + m_folder.size(), m_buffer.data(), m_buffer.size()) ||
            !pkg->SaveDirectory())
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

// minizip alone: every entry of the archive written to its file under folder,
// the archive's top folder left out as the launcher's unzip leaves it out.
void MinizipExtract(const std::string& archive, const std::string& folder)
{
    unzFile z = unzOpen64(archive.c_str());
    if (!z)
        std::abort();
    std::vector<char> buffer(64 * 1024);
    for (int more = unzGoToFirstFile(z); more == UNZ_OK; more = unzGoToNextFile(z))
    {
        char name[1024];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(z, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
            unzOpenCurrentFile(z) != UNZ_OK)
            std::abort();
        const char* slash = std::strchr(name, '/');
        const std::filesystem::path path = folder + (slash ? slash + 1 : name);
        std::filesystem::create_directories(path.parent_path());
        FILE* out = std::fopen(path.c_str(), "wb");
        if (!out)
            std::abort();
        for (int got; (got = unzReadCurrentFile(z, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0;)
            if (std::fwrite(buffer.data(), 1, static_cast<size_t>(got), out) != static_cast<size_t>(got))
                std::abort();
        std::fclose(out);
        unzCloseCurrentFile(z);
    }
    unzClose(z);
}

void BM_UnzipVsMinizip(benchmark::State& state)
{
    Fixture& f = fixture();
    double ours = 0, theirs = 0;
    int round = 0;
    for (auto _ : state)
    {
        const std::string tag = std::to_string(round++);
        const std::string oursFolder = f.root + "ours" + tag + "/";
        const std::string theirFolder = f.root + "minizip" + tag + "/";
        const double t0 = now();
        ArchiveHandle a = OpenArchive(f.archive);
        if (ExtractAll(a, oursFolder, nullptr, true) != 1)
            std::abort();
        CloseArchive(a);
        const double t1 = now();
        MinizipExtract(f.archive, theirFolder);
        const double t2 = now();
        ours += t1 - t0;
        theirs += t2 - t1;
        state.PauseTiming();
        // Both wrote the same files.
        for (size_t i = 0; i < f.names.size(); i += 97)
            if (std::filesystem::file_size(oursFolder + f.names[i]) != f.contents[i].size() ||
                std::filesystem::file_size(theirFolder + f.names[i]) != f.contents[i].size())
                std::abort();
        std::error_code ec;
        std::filesystem::remove_all(oursFolder, ec);
        std::filesystem::remove_all(theirFolder, ec);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_MB_per_s"] = f.megabytes * n / ours;
    state.counters["minizip_MB_per_s"] = f.megabytes * n / theirs;
    state.counters["ours_over_minizip"] = ours / theirs;
}
BENCHMARK(BM_UnzipVsMinizip)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PackageVsZip(benchmark::State& state)
{
    Fixture& f = fixture();
    double oursWrite = 0, theirWrite = 0, oursRead = 0, theirRead = 0;
    int round = 0;
    std::string scratch;
    for (auto _ : state)
    {
        const std::string tag = std::to_string(round++);
        const std::string package = f.root + "stored" + tag + ".lpk";
        const std::string zip = f.root + "stored" + tag + ".zip";

        const double t0 = now();
        LPK3* pkg = OpenPackage(package.c_str());
        if (!pkg)
            std::abort();
        for (size_t i = 0; i < f.names.size(); ++i)
            if (!pkg->AddFile(f.names[i].c_str(), f.contents[i].data(), f.contents[i].size()))
                std::abort();
        if (!pkg->SaveDirectory())
            std::abort();
        CloseAllPackages();
        const double t1 = now();
        zipFile z = zipOpen64(zip.c_str(), APPEND_STATUS_CREATE);
        if (!z)
            std::abort();
        for (size_t i = 0; i < f.names.size(); ++i)
        {
            zip_fileinfo info{};
            if (zipOpenNewFileInZip64(z, f.names[i].c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0,
                                      0) != ZIP_OK ||
                zipWriteInFileInZip(z, f.contents[i].data(), static_cast<unsigned>(f.contents[i].size())) !=
                    ZIP_OK ||
                zipCloseFileInZip(z) != ZIP_OK)
                std::abort();
        }
        if (zipClose(z, nullptr) != ZIP_OK)
            std::abort();
        const double t2 = now();

        xleafFactoryImp files;
        int64_t oursBytes = 0, theirBytes = 0;
        for (const std::string& name : f.names)
        {
            ixleaf* file = files.open(("lpack<" + package + ">://" + name).c_str(), XLEAF_READ, 0);
            if (!file || !file->isValid())
                std::abort();
            // The file library reads a file whole on open; its bytes are
            // copied out as minizip's are read into the buffer.
            scratch.assign(file->getData(0), static_cast<size_t>(file->getSize()));
            oursBytes += file->getSize();
            file->release(__FILE__, __LINE__, "unpack_bench");
        }
        const double t3 = now();
        unzFile u = unzOpen64(zip.c_str());
        if (!u)
            std::abort();
        // In the zip's own order: minizip finds a name by walking the whole
        // directory, which would weigh on the peer, not on the reading.
        for (int more = unzGoToFirstFile(u); more == UNZ_OK; more = unzGoToNextFile(u))
        {
            unz_file_info64 info{};
            if (unzGetCurrentFileInfo64(u, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
                unzOpenCurrentFile(u) != UNZ_OK)
                std::abort();
            scratch.resize(static_cast<size_t>(info.uncompressed_size));
            theirBytes += unzReadCurrentFile(u, scratch.data(), static_cast<unsigned>(scratch.size()));
            unzCloseCurrentFile(u);
        }
        unzClose(u);
        const double t4 = now();
        if (oursBytes != theirBytes)
            std::abort();
        oursWrite += t1 - t0;
        theirWrite += t2 - t1;
        oursRead += t3 - t2;
        theirRead += t4 - t3;

        state.PauseTiming();
        std::error_code ec;
        std::filesystem::remove(package, ec);
        std::filesystem::remove(zip, ec);
        state.ResumeTiming();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["package_write_MB_per_s"] = f.megabytes * n / oursWrite;
    state.counters["zip_write_MB_per_s"] = f.megabytes * n / theirWrite;
    state.counters["write_over_minizip"] = oursWrite / theirWrite;
    state.counters["package_read_MB_per_s"] = f.megabytes * n / oursRead;
    state.counters["zip_read_MB_per_s"] = f.megabytes * n / theirRead;
    state.counters["read_over_minizip"] = oursRead / theirRead;
}
BENCHMARK(BM_PackageVsZip)->Unit(benchmark::kMillisecond)->Iterations(3);
} // namespace

BENCHMARK_MAIN();
