#pragma once
// The bus side of CFileManagerClient: lives on the client's thread, connects to the session
// bus there and sends ShowItems without blocking that thread's event loop either.

#include <QObject>

namespace kivo::ui {

class CFileManagerWorker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void Show(quint64 id, const QString& uri);

signals:
    void Finished(quint64 id, bool ok);
};

}  // namespace kivo::ui
