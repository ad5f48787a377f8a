/*
 * Starts the development service: it reads the options, creates the data directory, loads or
 * creates the TLS material, builds the shared context, adds fault rules and an optional demo seed,
 * then binds and runs the API server. Shutdown runs through one thread that waits in sigwait for
 * SIGTERM or SIGINT, triggers the context latch and stops the server. An optional stdin watcher
 * turns the parent's exit into SIGTERM. The exit code is 0 after a clean run, 1 when binding or
 * running fails and 2 on any exception.
 */
#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>

#include <unistd.h>

#include "api_server.h"
#include "demo_seed.h"
#include "fault_rule.h"
#include "service_context.h"
#include "service_options.h"
#include "tls_material.h"

using namespace kivo::devservice;

int main(int argc, char** argv) {
    // SIGTERM and SIGINT are taken by a thread of their own; block them everywhere else.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGINT);
    // Threads started later inherit this mask, so it must be set before any thread exists;
    // otherwise a stop signal could reach another thread instead of the sigwait below.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // With SIGPIPE ignored, writing to a closed socket returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        ServiceOptions opts = ServiceOptions::Parse(argc, argv);
        std::filesystem::create_directories(opts.settings.data_dir);
        // An absolute path stays valid whatever the working directory is later.
        opts.settings.data_dir = std::filesystem::absolute(opts.settings.data_dir);
        TlsMaterial tls = TlsMaterial::LoadOrCreate(opts.settings.data_dir.string());
        ServiceContext ctx(opts.settings);
        for (const auto& text : opts.faults) ctx.faults.Add(FaultRule::Parse(text));
        if (opts.seed == "demo") SeedDemo(ctx);

        ApiServer server(ctx, tls);
        // Bind returns the port it actually listens on, or a negative value on failure; that port
        // goes into the public origin.
        int port = server.Bind(opts.host, opts.port);
        if (port < 0) {
            std::fprintf(stderr, "kivo-devservice: cannot listen on %s:%d\n", opts.host.c_str(),
                         opts.port);
            return 1;
        }
        // Preview URLs are built from this origin; it is set after the demo seed runs.
        ctx.public_origin = "https://" + opts.host + ":" + std::to_string(port);

        std::atomic<bool> stopping{false};
        std::thread stopper([&] {
            int sig = 0;
            sigwait(&stop_signals, &sig);
            stopping = true;
            ctx.latch.Trigger();
            server.Stop();
        });
        if (opts.stop_on_stdin_eof) {
            // The parent holds our stdin open; when it goes away, so do we.
            std::thread([] {
                char buf[256];
                while (::read(0, buf, sizeof buf) > 0) {
                }
                ::kill(::getpid(), SIGTERM);
            }).detach();
        }
        std::printf("listening on %s ca=%s\n", ctx.public_origin.c_str(), tls.ca_path.c_str());
        std::fflush(stdout);
        // Run blocks until the server stops, either through Stop from the signal thread or by
        // failing on its own.
        bool ok = server.Run();
        if (!stopping) {
            // The listener ended on its own: wake the signal thread so it can be joined.
            pthread_kill(stopper.native_handle(), SIGTERM);
        }
        stopper.join();
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kivo-devservice: %s\n", e.what());
        return 2;
    }
}
