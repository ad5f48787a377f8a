// Signs in to the service named by KIVO_ACCOUNT_HOST / KIVO_API_HOST (trusting KIVO_CA_BUNDLE)
// and runs every request of the REST client once, by the library's own names.
//   zulcore_consumer USER PASSWORD CLIENT_ID CLIENT_SECRET LOG_FILE
// Exit status 0 when every answer is what the service should give.

#include <VQKernel/VQKernel.h>
#include <ZULCore/ZULCore.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

// 9999 marks an answer that no completion has filled; the `none` answer below shows it in its
// failure line.
struct Answer {
    unsigned long result = 9999;
    std::string text;  // ASCII part of the body is enough for these checks
    std::wstring tag;
};

// Each wide character below 0x80 is kept and every other one becomes "?", so only the ASCII parts
// of an answer compare reliably.
std::string Narrow(const std::wstring& w) {
    std::string out;
    for (wchar_t c : w) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Starts one request and waits for its completion.
template <typename Start>
Answer Run(Start start) {
    // The completion may run on another thread, so the answer and the done flag are handed over
    // under the mutex. Run returns only after the completion has been called.
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    Answer answer;
    start([&](unsigned long result, std::wstring& text, std::wstring tag) {
        std::lock_guard<std::mutex> lock(mutex);
        answer = Answer{result, Narrow(text), tag};
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate also covers a completion that ran before the wait began.
    cv.wait(lock, [&] { return done; });
    return answer;
}

// Value of the first "key":"value" string in a JSON text.
std::string Field(const std::string& json, const std::string& key, size_t from = 0) {
    // Matches only a string value written with no space after the colon: in {"id":"42"} the key id
    // gives "42". The value ends at the next quote, or runs to the end of the text if none
    // follows. An absent key gives an empty string.
    std::string needle = "\"" + key + "\":\"";
    size_t at = json.find(needle, from);
    if (at == std::string::npos) return {};
    at += needle.size();
    return json.substr(at, json.find('"', at) - at);
}

int failures = 0;
void Expect(bool ok, const char* what, const Answer& a) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "FAILED: %s (result %lu, body %s)\n", what, a.result, a.text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s USER PASSWORD CLIENT_ID CLIENT_SECRET LOG_FILE\n", argv[0]);
        return 2;
    }
    // Each byte of the argument becomes one wide character, so the user and password come through
    // exactly only when they are ASCII.
    std::wstring user(argv[1], argv[1] + std::string(argv[1]).size());
    std::wstring password(argv[2], argv[2] + std::string(argv[2]).size());
    std::wstring logPath(argv[5], argv[5] + std::string(argv[5]).size());
    // The log is opened before the first request, so the library's error entries land in the file.
    IVQKernel::GetInstance()->GetLogPtr()->Open(logPath.c_str());

    CZULCore core;
    Answer login = Run([&](ZULCompletion done) {
        core.Login(user.c_str(), password.c_str(), argv[3], argv[4], done);
    });
    Expect(login.result == 0, "Login", login);
    std::string token = Field(login.text, "access_token");
    Expect(!token.empty(), "access token", login);

    Answer who = Run([&](ZULCompletion d) { core.GetUsrInfo(token, d); });
    // The service must report the same user name that signed in.
    Expect(who.result == 0 && Field(who.text, "username") == argv[1], "GetUsrInfo", who);

    Answer spaces = Run([&](ZULCompletion d) { core.GetWorkSpaceInfo(token, d); });
    // The first "id" in the workspace answer is taken as the workspace to use.
    std::string ws = Field(spaces.text, "id");
    Expect(spaces.result == 0 && !ws.empty(), "GetWorkSpaceInfo", spaces);

    Answer quota = Run([&](ZULCompletion d) { core.GetWorkSpaceQuota(token, ws, d); });
    Expect(quota.result == 0 && Narrow(quota.tag) == ws, "GetWorkSpaceQuota", quota);

    // An empty folder id is expected to succeed here, unlike the empty id given to GetViewCode
    // below.
    Answer root = Run([&](ZULCompletion d) { core.GetFileMeta(token, ws, "", d); });
    Expect(root.result == 0, "GetFileMeta root", root);

    Answer listing = Run([&](ZULCompletion d) { core.GetFileList(token, ws, "", L"list", d); });
    Expect(listing.result == 0 && listing.tag == L"list", "GetFileList", listing);

    Answer made =
        Run([&](ZULCompletion d) { core.CreateFolder(token, ws, "", L"consumer a&b", d); });
    std::string folder = Field(made.text, "id");
    Expect(made.result == 0 && Field(made.text, "fileName") == "consumer a&b", "CreateFolder",
           made);

    Answer meta = Run([&](ZULCompletion d) { core.GetFileMeta(token, ws, folder, d); });
    Expect(meta.result == 0, "GetFileMeta", meta);

    Answer children = Run([&](ZULCompletion d) { core.GetFileList(token, ws, folder, L"", d); });
    Expect(children.result == 0, "GetFileList by id", children);

    Answer renamed =
        Run([&](ZULCompletion d) { core.Rename(token, ws, folder, L"consumer 2", d); });
    Expect(renamed.result == 0 && Field(renamed.text, "fileName") == "consumer 2", "Rename",
           renamed);

    Answer view = Run([&](ZULCompletion d) { core.GetViewCode(token, ws, folder, d); });
    // Any HTTP status passes; only a failed transfer counts as a failure.
    Expect(view.result != kZulTransferFailed, "GetViewCode", view);

    Answer gone = Run([&](ZULCompletion d) { core.DelFile(token, ws, folder, d); });
    // The tag returned with the answer must mention the deleted folder's id.
    Expect(gone.result == 0 && Narrow(gone.tag).find(folder) != std::string::npos, "DelFile", gone);

    Answer none;
    // Without a file id the call must be refused at once through its return value; the completion
    // does nothing, since no answer is waited for.
    Expect(core.GetViewCode(token, ws, "", [](unsigned long, std::wstring&, std::wstring) {}) ==
               kZulRefused,
           "GetViewCode without id", none);

    std::printf("%s\n", failures == 0 ? "all requests answered" : "some requests failed");
    return failures == 0 ? 0 : 1;
}
