/*
 * Prints the skin folder, then whether the skin file, the icon strip and the window icon can be
 * used, and returns 0 only when all three are. Each check runs even after an earlier one fails, so
 * every problem is listed.
 */
#include "self_check.h"

#include <VQKernel/apppath.h>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QString>
#include <cstdio>
#include <string>

#include "skin/skin.h"

namespace kivo::app {
namespace {

void Report(const char* what, const QString& value) {
    std::printf("%s: %s\n", what, value.toUtf8().constData());
}

}  // namespace

int RunSelfCheck(const CAppPath& paths) {
    const std::wstring skinDir = paths.GetSkinDir();
    Report("skin folder", QString::fromStdWString(skinDir));

    // A return of 0 from dsLoadSkin counts as loaded.
    const bool skin = dsLoadSkin((skinDir + L"/KivoSkin.dat").c_str(), 1) == 0;
    Report("skin file", skin ? QStringLiteral("loaded") : QStringLiteral("missing"));

    // The main window's list cuts its file-type icons from this strip.
    const QString stripPath = QString::fromStdWString(skinDir + L"/main/fileicons.png");
    const bool strip = !QImage(stripPath).isNull();
    Report("icon strip", strip ? QStringLiteral("found") : QStringLiteral("missing"));

    const bool icon = !QApplication::windowIcon().isNull();
    Report("window icon", icon ? QStringLiteral("found") : QStringLiteral("missing"));

    // Flushed so the report is complete before the caller ends the process.
    std::fflush(stdout);
    return skin && strip && icon ? 0 : 1;
}

}  // namespace kivo::app
