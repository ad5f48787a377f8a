/*
 * Checks that a URL is an absolute http or https address with a host before handing it to
 * QDesktopServices.
 */
#include "web_link.h"

#include <QDesktopServices>

namespace kivo::ui {

bool IsWebUrl(const QUrl& url) {
    // The scheme is lowercased first, so "HTTPS" passes as well.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

bool OpenWebUrl(const QUrl& url) {
    if (!IsWebUrl(url)) return false;
    return QDesktopServices::openUrl(url);
}

}  // namespace kivo::ui
