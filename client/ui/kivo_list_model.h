#pragma once
// The rows of the main file list: the shown name, the icon index and the ids of the node in
// the kernel's model (never a pointer into that model). Changes in bulk reset the model once.

#include <QAbstractListModel>
#include <memory>
#include <string>
#include <vector>

namespace kivo::ui {

class CFileIconStrip;

struct CKivoListItem {
    QString text;
    int image = 0;
    std::string workspaceId;
    std::string fileId;
};

class CKivoListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // Item data roles beside Qt's display and decoration roles.
    static constexpr int kImageRole = Qt::UserRole + 1;        // int: icon index
    static constexpr int kWorkspaceIdRole = Qt::UserRole + 2;  // QByteArray (UTF-8)
    static constexpr int kFileIdRole = Qt::UserRole + 3;       // QByteArray (UTF-8)

    explicit CKivoListModel(QObject* parent = nullptr);

    void SetIconStrip(std::shared_ptr<const CFileIconStrip> strip);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Replaces all rows (one reset).
    void SetItems(std::vector<CKivoListItem> items);
    // Adds rows at the end (one reset).
    void AppendItems(std::vector<CKivoListItem> items);
    // Adds one row at the end and returns its index.
    int AppendItem(CKivoListItem item);
    bool RemoveItem(int index);
    bool SetImage(int index, int image);
    void Clear();

    const CKivoListItem* Item(int index) const;
    int Count() const { return static_cast<int>(items_.size()); }

private:
    std::vector<CKivoListItem> items_;
    std::shared_ptr<const CFileIconStrip> strip_;
};

}  // namespace kivo::ui
