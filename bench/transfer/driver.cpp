// Benchmark driver of the transfer engine: uses only the public interface.
//
//   driver download  DATA HOST WS TOKEN  (FILEID SIZE TARGET)...   all at once
//   driver upload    DATA HOST WS TOKEN  CLOUDFOLDER LOCAL...      all at once
//   driver idle      DATA HOST SECONDS
//
// DOWNLOAD_DIGEST=<sha-256> has every download checked against it, as the client does;
// DOWNLOAD_LIMIT=<bytes per second> sets the engine's download limit.
//
// Prints one line "seconds=S bytes=B tasks=N failed=F cpu=C maxrss_kb=R" (wall time from
// the first request to the last final notification; for idle, cpu is the process's CPU
// time over the idle period).
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
int g_final = 0, g_failed = 0;
long long g_bytes = 0;

void OnNotify(const CLOUD_DOC_UD::CloudDocTaskNotify* n) {
    int s = n->GetState();
    if (s < 2) return;
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_final;
    if (s == 2)
        g_bytes += n->GetFileSize();
    else {
        ++g_failed;
        wchar_t text[512] = L"";
        CLOUD_DOC_UD::GetErrorMsg(n->GetErrorCode(), text, 512);
        std::fprintf(stderr, "task %d state %d error %d %ls %ls\n", n->GetTaskId(), s,
                     n->GetErrorCode(), text, n->GetResponseText());
    }
    g_cv.notify_all();
}

std::wstring W(const char* s) {
    std::wstring out;
    std::mbstate_t st{};
    size_t n = std::mbsrtowcs(nullptr, &s, 0, &st);
    if (n == static_cast<size_t>(-1)) return out;
    out.resize(n);
    std::mbsrtowcs(out.data(), &s, n, &st);
    return out;
}

double CpuSeconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec +
           (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

long MaxRssKb() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "C.UTF-8");
    if (argc < 4) {
        std::fprintf(stderr, "usage: see the head of driver.cpp\n");
        return 2;
    }
    std::string mode = argv[1];
    ::mkdir(argv[2], 0777);
    std::wstring data = W(argv[2]), host = W(argv[3]);
    if (CLOUD_DOC_UD::Initialize(data.c_str(), host.c_str()) != 1) {
        std::fprintf(stderr, "Initialize failed\n");
        return 1;
    }
    if (mode == "idle") {
        int seconds = std::atoi(argv[4]);
        double c0 = CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        double c1 = CpuSeconds();
        std::printf("seconds=%d cpu=%.4f maxrss_kb=%ld\n", seconds, c1 - c0, MaxRssKb());
        CLOUD_DOC_UD::StopTask(-1);
        return 0;
    }
    std::wstring ws = W(argv[4]), token = W(argv[5]);
    CLOUD_DOC_UD::SetAccessToken(token.c_str());
    CLOUD_DOC_UD::SetCloudDocTaskCallBack(&OnNotify);
    int expected = 0;
    auto t0 = std::chrono::steady_clock::now();
    double c0 = CpuSeconds();
    if (mode == "download") {
        const char* digest = std::getenv("DOWNLOAD_DIGEST");
        const std::wstring wdigest = W(digest ? digest : "");
        if (const char* limit = std::getenv("DOWNLOAD_LIMIT"))
            CLOUD_DOC_UD::SetSpeedLimits(0, std::atoll(limit));
        for (int i = 6; i + 2 < argc; i += 3) {
            int64_t size = std::atoll(argv[i + 1]);
            std::wstring id = W(argv[i]), target = W(argv[i + 2]);
            CLOUD_DOC_UD::DownloadFileByIdWithDigest(target.c_str(), ws.c_str(), id.c_str(), size,
                                                     1, wdigest.c_str());
            ++expected;
        }
    } else if (mode == "upload") {
        std::wstring folder = W(argv[6]);
        for (int i = 7; i < argc; ++i) {
            std::wstring local = W(argv[i]);
            CLOUD_DOC_UD::UploadFileByFolderPath(local.c_str(), ws.c_str(), folder.c_str());
        }
        expected = std::atoi(std::getenv("EXPECTED_TASKS") ? std::getenv("EXPECTED_TASKS") : "0");
        if (expected == 0) expected = argc - 7;
    } else {
        std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
        return 2;
    }
    {
        std::unique_lock<std::mutex> lock(g_mutex);
        g_cv.wait(lock, [&] { return g_final >= expected; });
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double cpu = CpuSeconds() - c0;
    std::printf("seconds=%.3f bytes=%lld tasks=%d failed=%d cpu=%.2f maxrss_kb=%ld\n", seconds,
                g_bytes, g_final, g_failed, cpu, MaxRssKb());
    CLOUD_DOC_UD::StopTask(-1);
    return g_failed ? 1 : 0;
}
