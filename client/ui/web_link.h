#pragma once
// Opens web pages in the desktop's browser, without a shell, and only http and https.

#include <QUrl>

namespace kivo::ui {

// True for absolute http and https URLs with a host.
bool IsWebUrl(const QUrl& url);

// Hands `url` to the desktop's browser when IsWebUrl; false otherwise or when it failed.
bool OpenWebUrl(const QUrl& url);

}  // namespace kivo::ui
