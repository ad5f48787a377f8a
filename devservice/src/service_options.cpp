/*
 * Parses the command line into ServiceOptions, starting from the defaults of ServiceOptions and
 * ServiceSettings. Each flag overrides one field, and a repeated flag keeps its last value, except
 * --fault, whose values accumulate. Every error throws std::invalid_argument, some with the usage
 * text appended.
 */
#include "service_options.h"

#include <stdexcept>

namespace kivo::devservice {

namespace {
constexpr char kUsage[] =
    "usage: kivo-devservice --data DIR [--listen HOST:PORT] [--seed demo] [--fault RULE]...\n"
    "       [--client-id ID] [--client-secret SECRET] [--token-lifetime SECONDS] [--quiet]\n"
    "       [--request-timeout SECONDS] [--preview-lifetime SECONDS] [--stop-on-stdin-eof]";
}

ServiceOptions ServiceOptions::Parse(int argc, char** argv) {
    ServiceOptions o;
    // need steps i past the value so the loop does not read it as a flag; a flag given last throws
    // instead.
    auto need = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            throw std::invalid_argument(std::string(argv[i]) + " needs a value\n" + kUsage);
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--listen") {
            std::string v = need(i);
            // Splitting at the last colon lets the host contain colons. Example: "::1:8080" gives
            // host "::1" and port 8080.
            size_t colon = v.rfind(':');
            if (colon == std::string::npos) throw std::invalid_argument("--listen wants HOST:PORT");
            o.host = v.substr(0, colon);
            // stoi throws on text that is not a number and ignores anything after the digits, so
            // "80x" gives 80.
            o.port = std::stoi(v.substr(colon + 1));
        } else if (a == "--data") {
            o.settings.data_dir = need(i);
        } else if (a == "--seed") {
            o.seed = need(i);
            if (o.seed != "demo") throw std::invalid_argument("the only seed is \"demo\"");
        } else if (a == "--fault") {
            o.faults.push_back(need(i));
        } else if (a == "--client-id") {
            o.settings.client_id = need(i);
        } else if (a == "--client-secret") {
            o.settings.client_secret = need(i);
        } else if (a == "--token-lifetime") {
            o.settings.access_lifetime = std::stoll(need(i));
        } else if (a == "--request-timeout") {
            o.settings.request_timeout = std::stoi(need(i));
            if (o.settings.request_timeout <= 0)
                throw std::invalid_argument("--request-timeout wants a positive number");
        } else if (a == "--preview-lifetime") {
            o.settings.preview_lifetime = std::stoll(need(i));
            if (o.settings.preview_lifetime <= 0)
                throw std::invalid_argument("--preview-lifetime wants a positive number");
        } else if (a == "--stop-on-stdin-eof") {
            o.stop_on_stdin_eof = true;
        } else if (a == "--quiet") {
            o.settings.log_requests = false;
        } else {
            throw std::invalid_argument("unknown argument " + a + "\n" + kUsage);
        }
    }
    // Checked after the loop, so --data may appear anywhere on the line.
    if (o.settings.data_dir.empty())
        throw std::invalid_argument(std::string("--data is required\n") + kUsage);
    return o;
}

}  // namespace kivo::devservice
