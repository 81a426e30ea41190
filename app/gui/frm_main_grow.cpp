// TfrmMain: a window larger than designed. The designed layout is kept at the designed size;
// extra room goes to the file list and the preview (the bar between them moves the share), the
// controls under them move down, the further settings move right and grow taller. The window's
// size and place are remembered in config.ini.
#include "app/gui/frm_main.h"

#include <QMouseEvent>
#include <QResizeEvent>

#include "app/gui/design.h"
#include "app/gui/frm_main_util.h"
#include "app/gui/image_view.h"
#include "app/gui/options_panel.h"
#include "app/ini_file.h"

namespace vardelo {

namespace {

// The bar between the list and the preview: dragged, it gives the list more or less of the
// extra width.
class TSplitBar final : public QWidget {
public:
    TSplitBar(QWidget* parent, std::function<void(int dx)> dragged)
        : QWidget(parent), dragged_(std::move(dragged)) {
        setObjectName("SplitBar");
        setCursor(Qt::SplitHCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { last_ = event->globalPosition().x(); }
    void mouseMoveEvent(QMouseEvent* event) override {
        const double x = event->globalPosition().x();
        dragged_(int(x - last_));
        last_ = x;
    }

private:
    std::function<void(int)> dragged_;
    double last_ = 0;
};

} // namespace

void TfrmMain::RememberDesignedLayout() {
    QWidget* client = centralWidget();
    designed_.clear();
    for (QWidget* w :
         {static_cast<QWidget*>(listViewFiles), static_cast<QWidget*>(GroupBoxPreview),
          static_cast<QWidget*>(ImageView), static_cast<QWidget*>(groupBoxButtons),
          static_cast<QWidget*>(groupBoxStatus), static_cast<QWidget*>(groupBoxSettings),
          static_cast<QWidget*>(groupBoxOutput), static_cast<QWidget*>(buttonConvert),
          static_cast<QWidget*>(groupBoxMore)})
        designed_.push_back({w, w->geometry()});
    designedClient_ = client->size();
    designedColumn_ = listViewFiles->columnWidth(0);
    client->setMinimumSize(designedClient_);
    client->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    client->installEventFilter(this);
    if (!splitBar_) {
        splitBar_ = new TSplitBar(client, [this](int dx) {
            listExtra_ += dx;
            GrowLayout();
        });
    }
    GrowLayout();
}

void TfrmMain::GrowLayout() {
    if (designed_.empty()) return;
    const QSize now = centralWidget()->size();
    const int ew = qMax(0, now.width() - designedClient_.width());
    const int eh = qMax(0, now.height() - designedClient_.height());
    // The list's share of the extra width: half unless the bar was dragged, never below none.
    const int listShare = qBound(0, ew / 2 + listExtra_, ew);
    for (const auto& [w, g] : designed_) {
        QRect r = g;
        if (w == listViewFiles) {
            r.setSize(r.size() + QSize(listShare, eh));
        } else if (w == GroupBoxPreview) {
            r.translate(listShare, 0);
            r.setSize(r.size() + QSize(ew - listShare, eh));
        } else if (w == ImageView) {
            r.setSize(r.size() + QSize(ew - listShare, eh));
        } else if (w == groupBoxMore) {
            r.translate(ew, 0);
            r.setHeight(r.height() + eh);
        } else {
            r.translate(0, eh);
        }
        w->setGeometry(r);
    }
    listViewFiles->setColumnWidth(0, designedColumn_ + listShare);
    // The bar fills the gap between the list and the preview's frame.
    const QRect list = listViewFiles->geometry(), preview = GroupBoxPreview->geometry();
    splitBar_->setGeometry(list.right() + 1, list.top(), qMax(2, preview.left() - list.right() - 1),
                           list.height());
    splitBar_->setVisible(ew > 0);
}

// The client area's own size decides (the menu bar may take a line more or less than at the
// first layout), so every resize of it lays the controls out anew.
bool TfrmMain::eventFilter(QObject* watched, QEvent* event) {
    if (watched == centralWidget() && event->type() == QEvent::Resize) GrowLayout();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::RestoreWindowGeometry() {
    const std::string saved =
        TIniFile(common_.ConfigFile).ReadString("setting", "windowGeometry", "");
    if (!saved.empty()) restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved)));
}

void TfrmMain::SaveWindowGeometry() {
    TIniFile(common_.ConfigFile)
        .WriteString("setting", "windowGeometry", saveGeometry().toBase64().toStdString());
}

} // namespace vardelo
