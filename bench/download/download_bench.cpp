// A 64 MiB download over loopback into a file: the launcher's task worker
// (the Internet API layer over libcurl's multi interface, 1024-byte reads,
// a progress report per read, file writes) beside libcurl's easy interface
// writing to a file, in the same process, from the same server. The worker
// transfers through libcurl itself, so this measures the overhead of our
// layer over the library it calls, not a second HTTP client. Each iteration
// runs both and reports wrapper_overhead_throughput_ratio: the launcher's
// throughput over the plain transfer's (1 means no overhead).
#include <benchmark/benchmark.h>

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "download.h"
#include "httpserve.h"
#include "xprobenull.h"

XPROBE_DEFINE_GETTER()

namespace
{
constexpr size_t kBigSize = size_t(64) << 20;

httpserve::Server& Server()
{
    static const httpserve::Answer answer = httpserve::Reply(200, std::string(kBigSize, 'b'));
    static httpserve::Server server([](const std::string&) { return answer; });
    return server;
}

// A memory file system when there is one, so that the disk's own delays do
// not drown the differences.
const std::string& Folder()
{
    static const std::string folder = []
    {
        struct stat st;
        std::string name = stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "/tmp";
        name += "/download_bench_XXXXXX";
        if (!mkdtemp(name.data()))
            std::abort();
        return name + "/";
    }();
    return folder;
}

long FileSize(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool Launcher(const std::string& url, const std::string& file)
{
    using namespace gatehouse;
    DownTaskRequest request;
    request.id = 1;
    std::snprintf(request.url, sizeof request.url, "%s", url.c_str());
    std::snprintf(request.path, sizeof request.path, "%s", file.c_str());
    request.data = "";
    if (!AddTask(Downloads(), request, nullptr, nullptr) ||
        !Downloads().WaitEnded(1, std::chrono::minutes(2)))
        return false;
    const auto record = GetTaskStatus(Downloads(), 1);
    RemoveTask(Downloads(), 1);
    return record && record->status == kDownComplete;
}

bool Plain(CURL* curl, const std::string& url, const std::string& file)
{
    FILE* f = std::fopen(file.c_str(), "wb");
    if (!f)
        return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, f);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    const CURLcode rc = curl_easy_perform(curl);
    std::fclose(f);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    return rc == CURLE_OK && status == 200;
}

void BM_Download64MiB(benchmark::State& state)
{
    // The launcher takes the environment's proxy; this run goes direct.
    unsetenv("http_proxy");
    unsetenv("all_proxy");
    curl_global_init(CURL_GLOBAL_DEFAULT);
    CURL* curl = curl_easy_init();
    const std::string url = Server().Url("/big.bin");
    const std::string ours = Folder() + "launcher.bin";
    const std::string theirs = Folder() + "plain.bin";
    double oursTime = 0, theirTime = 0;
    for (auto _ : state)
    {
        const double t0 = Now();
        const bool a = Launcher(url, ours);
        const double t1 = Now();
        const bool b = Plain(curl, url, theirs);
        const double t2 = Now();
        if (!a || !b || FileSize(ours) != long(kBigSize) || FileSize(theirs) != long(kBigSize))
        {
            state.SkipWithError("a download failed");
            break;
        }
        oursTime += t1 - t0;
        theirTime += t2 - t1;
    }
    curl_easy_cleanup(curl);
    std::remove(ours.c_str());
    std::remove(theirs.c_str());
    const double n = static_cast<double>(state.iterations());
    state.counters["launcher_ms"] = oursTime * 1e3 / n;
    state.counters["plain_ms"] = theirTime * 1e3 / n;
    state.counters["wrapper_overhead_throughput_ratio"] = oursTime > 0 ? theirTime / oursTime : 0;
    state.SetBytesProcessed(static_cast<int64_t>(double(kBigSize) * n * 2));
}
BENCHMARK(BM_Download64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
} // namespace

BENCHMARK_MAIN();
