// Downloading over loopback into files: the runtime's HTTP client beside
// libcurl's easy interface, in the same process, from the same server.
//
// BM_Big: one 64 MiB body. BM_Small: 500 files of 4 KiB (new files, or
// written over), one connection each on both sides (the server closes after every answer, and curl is told
// not to keep connections). Each iteration runs both clients on the same
// URLs and reports ours_over_curl (time ratio: below 1 means ours is faster).
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "http_test_server.h"
#include "httpfile/httpfile.h"
#include "qfxfile.h"

namespace
{
constexpr size_t kBigSize = size_t(64) << 20;
constexpr size_t kSmallSize = 4096;
constexpr int kSmallFiles = 500;

std::string Answer(size_t size, char fill)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n" +
           std::string(size, fill);
}

// One server for the whole run: "/big/..." gets the large body, anything
// else a small one.
httptest::Server& Server()
{
    static const std::string big = Answer(kBigSize, 'b');
    static const std::string small = Answer(kSmallSize, 's');
    static httptest::Server server([](httptest::Connection& c)
                                   { c.Send(c.request().find(" /big/") != std::string::npos ? big : small); },
                                   1 << 30, 60000);
    return server;
}

// A memory file system when there is one, so that the disk's own delays do
// not drown the clients' differences.
const std::string& Folder()
{
    static const std::string folder = []
    {
        struct stat st;
        std::string name = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        name += "/http_bench_XXXXXX";
        if (!mkdtemp(name.data()))
            std::abort();
        return name + "/";
    }();
    return folder;
}

long FileSize(const std::string& name)
{
    FILE* f = std::fopen(name.c_str(), "rb");
    if (!f)
        return -1;
    std::fseek(f, 0, SEEK_END);
    const long size = std::ftell(f);
    std::fclose(f);
    return size;
}

bool CurlGet(CURL* curl, const std::string& url, const std::string& name)
{
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f)
        return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, f);
    const CURLcode rc = curl_easy_perform(curl);
    std::fclose(f);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return rc == CURLE_OK && status == 200;
}

struct Curl
{
    Curl()
    {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        handle = curl_easy_init();
        curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    }
    ~Curl()
    {
        curl_easy_cleanup(handle);
        curl_global_cleanup();
    }
    CURL* handle;
};

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Report(benchmark::State& state, double ours, double curl, double bytes)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours * 1e3 / n;
    state.counters["curl_ms"] = curl * 1e3 / n;
    state.counters["ours_over_curl"] = curl > 0 ? ours / curl : 0;
    state.SetBytesProcessed(static_cast<int64_t>(bytes * n * 2));
}

void BM_Big(benchmark::State& state)
{
    Curl curl;
    const std::string url = Server().url("/big/body.bin");
    const std::string oursFile = Folder() + "big_ours.bin";
    const std::string curlFile = Folder() + "big_curl.bin";
    double ours = 0, theirs = 0;
    for (auto _ : state)
    {
        const double t0 = Now();
        const bool a = HttpDownloadToFile(url.c_str(), oursFile.c_str(), 0);
        const double t1 = Now();
        const bool b = CurlGet(curl.handle, url, curlFile);
        const double t2 = Now();
        if (!a || !b || FileSize(oursFile) != long(kBigSize) || FileSize(curlFile) != long(kBigSize))
        {
            state.SkipWithError("a download failed");
            break;
        }
        ours += t1 - t0;
        theirs += t2 - t1;
    }
    std::remove(oursFile.c_str());
    std::remove(curlFile.c_str());
    Report(state, ours, theirs, double(kBigSize));
}

std::string SmallName(const char* side, int i)
{
    return Folder() + side + "/" + std::to_string(i);
}

void RemoveSmallFiles()
{
    for (const char* side : {"ours", "curl", "open"})
        for (int i = 0; i < kSmallFiles; ++i)
            std::remove(SmallName(side, i).c_str());
}

// Each side writes into a folder of its own. With range 1 every iteration
// writes new files, as the download service does; with range 0 the same
// files are written over. vfile_ms is what creating the new files through
// the core's VFile alone costs in a third folder: a name that does not exist
// yet is looked for case-insensitively among the folder's entries, a cost
// that grows with the folder and is part of ours_ms.
void BM_Small(benchmark::State& state)
{
    const bool fresh = state.range(0) != 0;
    Curl curl;
    for (const char* side : {"ours", "curl", "open"})
        mkdir((Folder() + side).c_str(), 0700);
    double ours = 0, theirs = 0, opens = 0;
    bool ok = true;
    for (auto _ : state)
    {
        if (fresh)
            RemoveSmallFiles();
        const double t0 = Now();
        for (int i = 0; i < kSmallFiles; ++i)
            ok &= HttpDownloadToFile(Server().url("/small/" + std::to_string(i) + ".txt").c_str(),
                                     SmallName("ours", i).c_str(), 0);
        const double t1 = Now();
        for (int i = 0; i < kSmallFiles; ++i)
            ok &= CurlGet(curl.handle, Server().url("/small/" + std::to_string(i) + ".txt"),
                          SmallName("curl", i));
        const double t2 = Now();
        if (fresh)
            for (int i = 0; i < kSmallFiles; ++i)
            {
                VFile f;
                ok &= f.Open(SmallName("open", i).c_str(), VFile::modeCreate | VFile::modeWrite) != 0;
            }
        const double t3 = Now();
        if (!ok || FileSize(SmallName("ours", 0)) != long(kSmallSize) ||
            FileSize(SmallName("curl", kSmallFiles - 1)) != long(kSmallSize))
        {
            state.SkipWithError("a download failed");
            break;
        }
        ours += t1 - t0;
        theirs += t2 - t1;
        opens += t3 - t2;
    }
    RemoveSmallFiles();
    for (const char* side : {"ours", "curl", "open"})
        rmdir((Folder() + side).c_str());
    Report(state, ours, theirs, double(kSmallSize) * kSmallFiles);
    if (fresh)
        state.counters["vfile_ms"] = opens * 1e3 / static_cast<double>(state.iterations());
}
} // namespace

BENCHMARK(BM_Big)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Small)->ArgName("new_files")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rmdir(Folder().c_str());
    return 0;
}
