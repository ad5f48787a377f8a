#pragma once
// One folder of the path bar: shows the folder's name, followed by " >" unless it is the
// last item, and is exactly as wide as that text.

#include <QLabel>
#include <string>

namespace kivo::ui {

class CPathItem : public QLabel {
    Q_OBJECT
public:
    explicit CPathItem(QWidget* parent = nullptr);

    void SetIds(std::string workspaceId, std::string folderId);
    const std::string& WorkspaceId() const { return workspaceId_; }
    const std::string& FolderId() const { return folderId_; }

    void SetLast(int last) { last_ = last; }
    int IsLast() const { return last_; }

    // Takes the folder's name from the kernel's model, sets the text and the width.
    void Refresh();

    // Width of `text` in `font`; a text that ends with a blank is measured with an "a"
    // appended, so the blank counts as wide as it looks.
    static int MeasureText(const QFont& font, const QString& text);

signals:
    void Clicked(CPathItem* item);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::string workspaceId_;
    std::string folderId_;
    int last_ = 0;
};

}  // namespace kivo::ui
