#pragma once

#include <string>
#include <vector>

#include "service_context.h"

namespace kivo::devservice {

struct ServiceOptions {
    std::string host = "127.0.0.1";
    int port = 0;
    std::string seed;
    std::vector<std::string> faults;
    bool stop_on_stdin_eof = false;  // for parents that may die without stopping us
    ServiceSettings settings;

    // Throws std::invalid_argument with a usage message.
    static ServiceOptions Parse(int argc, char** argv);
};

}  // namespace kivo::devservice
