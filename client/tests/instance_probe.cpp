// A second program for the single-instance tests: claims the instance named by argv[1].
// Exit code 3: another instance answered (and was asked to activate). Otherwise it prints
// "first", waits for an activation and exits 0 (or 1 after 20 seconds without one).

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

#include "app/single_instance.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) return 2;
    kivo::app::CSingleInstance instance(QString::fromLocal8Bit(argv[1]));
    if (!instance.Claim()) return 3;
    std::printf("first\n");
    std::fflush(stdout);
    QObject::connect(&instance, &kivo::app::CSingleInstance::activationRequested, &app,
                     [] { QCoreApplication::exit(0); });
    QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(1); });
    return app.exec();
}
