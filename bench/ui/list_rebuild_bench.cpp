// Rebuilds the main file list with many items and paints it, and does the same with a
// QListWidget that gets its items one row at a time (the usual way), for reference.
//   bench_list_rebuild [items=10000] [repetitions=9]
// Prints the median time of each rebuild, up to the first painted screen, and the model
// signals one rebuild sends. Runs offscreen.

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QPixmap>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "present/file_types.h"
#include "ui/file_icon_strip.h"
#include "ui/kivo_list_view.h"

namespace {

using kivo::ui::CKivoListItem;

std::vector<CKivoListItem> MakeItems(int count) {
    std::vector<CKivoListItem> items;
    items.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const bool folder = i % 10 == 0;
        const std::wstring name = (folder ? L"设计文件夹 " : L"项目文档 ") + std::to_wstring(i) +
                                  (folder  ? L""
                                   : i % 3 ? L".docx"
                                           : L".dwg");
        const int image = folder ? kivo::present::kFolderIconIndex
                                 : kivo::present::GetFileIconIndex(
                                       kivo::present::GetFileExtension(name), i % 4 == 0);
        items.push_back({QString::fromStdWString(name), image, "ws0123456789abcdef",
                         "f" + std::to_string(1000000 + i)});
    }
    return items;
}

// Runs `round` `repetitions` times and returns the median in milliseconds.
double Median(int repetitions, const std::function<void()>& round) {
    std::vector<double> times;
    for (int r = 0; r < repetitions; ++r) {
        QElapsedTimer timer;
        timer.start();
        round();
        times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// Lets the view lay out and paints what it shows.
void FirstScreen(QAbstractItemView& view) {
    QCoreApplication::processEvents();
    (void)view.viewport()->grab();
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int repetitions = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::vector<CKivoListItem> items = MakeItems(count);

    // A strip of coloured cells stands in for the skin's icons.
    QPixmap stripImage(60 * 64, 60);
    stripImage.fill(QColor(70, 130, 220));
    const QString stripPath = QDir::tempPath() + QStringLiteral("/kivo-bench-strip.png");
    stripImage.save(stripPath);
    auto strip = std::make_shared<kivo::ui::CFileIconStrip>();
    strip->Load(stripPath);

    kivo::ui::CKivoListView list;
    list.resize(900, 600);
    list.SetIconStrip(strip);
    list.show();
    long long resets = 0;
    long long inserted = 0;
    QObject::connect(list.ListModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(list.ListModel(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    const double ours = Median(repetitions, [&] {
        list.SetItems(items);
        FirstScreen(list);
    });
    const double perRebuildResets = static_cast<double>(resets) / repetitions;

    // Reference: the same cells in a QListWidget, one addItem per row.
    QListWidget widget;
    widget.resize(900, 600);
    widget.setViewMode(QListView::IconMode);
    widget.setMovement(QListView::Static);
    widget.setResizeMode(QListView::Adjust);
    widget.setWrapping(true);
    widget.setWordWrap(true);
    widget.setUniformItemSizes(true);
    widget.setIconSize(QSize(60, 60));
    widget.setGridSize(QSize(112, 116));
    widget.show();
    const double reference = Median(repetitions, [&] {
        widget.clear();
        for (const auto& item : items)
            widget.addItem(new QListWidgetItem(strip->Icon(item.image), item.text));
        FirstScreen(widget);
    });

    std::printf("list rebuild of %d items to the first painted screen (median of %d)\n", count,
                repetitions);
    std::printf(
        "  CKivoListView::SetItems           %9.2f ms   model resets per rebuild %.0f, "
        "row insert signals %lld\n",
        ours, perRebuildResets, inserted);
    std::printf("  reference QListWidget, row by row %9.2f ms\n", reference);
    std::printf("  ratio                             %9.2f\n",
                reference > 0 ? ours / reference : 0.0);
    QFile::remove(stripPath);
    return 0;
}
