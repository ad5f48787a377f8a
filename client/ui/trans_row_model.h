#pragma once
// The rows of a transfer list: per row its item data (the task id) and per cell what the
// skin's row operations set (style, named texts, named visible flags, progress). Kept in
// plain vectors, so thousands of rows cost a few hundred bytes each and no widget.

#include <QAbstractTableModel>
#include <QVariantMap>
#include <vector>

namespace kivo::ui {

class CTransRowModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit CTransRowModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool insertRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;
    bool insertColumns(int column, int count, const QModelIndex& parent = QModelIndex()) override;

    // The row's item data (Qt::UserRole of any of its cells).
    qintptr ItemData(int row) const;
    // The first row whose item data equals `data`, or -1.
    int FindItemData(qintptr data) const;

private:
    struct Cell {
        QString text;
        QString style;
        QVariantMap values;
        QVariantMap visible;
        int progress = -1;  // -1: no progress bar set
    };
    struct Row {
        qintptr data = 0;
        std::vector<Cell> cells;
    };

    QString AccessibleText(const Row& row, int column) const;

    std::vector<Row> rows_;
    int columns_ = 0;
};

}  // namespace kivo::ui
