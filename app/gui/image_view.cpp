/*
 * The preview control. It owns a TIEView whose OnUpdate callback runs Redraw, which copies the
 * view's bitmap into a QImage, clears any message and schedules a paint. paintEvent draws either
 * the message text or the image scaled to fit and centred, over a checkerboard when the image has
 * alpha. The background colour follows the palette, both in the widget and in the view.
 */
#include "app/gui/image_view.h"

#include <QEvent>
#include <QPainter>

#include "app/gui/platform_image.h"
#include "imaging/core/bitmap.h"

#include "imaging/core/view.h"

namespace vardelo {

TImageView::TImageView(QWidget* parent) : QFrame(parent) {
    setObjectName("ImageView");
    setFrameShape(QFrame::Box); // flat border
    setFrameShadow(QFrame::Plain);
    background_ = palette().color(QPalette::Window);
    view_ = std::make_unique<TIEView>();
    view_->SetBackground(TRGB2TColor(MakeRGB(
        uint8_t(background_.red()), uint8_t(background_.green()), uint8_t(background_.blue()))));
    // The callback captures this, so it must not outlive the widget.
    view_->OnUpdate = [this] { Redraw(); };
}

TImageView::~TImageView() {
    // Cleared before the members are destroyed, so the view holds no callback into a widget that
    // is going away.
    view_->OnUpdate = nullptr;
}

void TImageView::Redraw() {
    image_ = ToQImage(view_->IEBitmap());
    // A new picture replaces any message shown.
    message_.clear();
    update();
}

void TImageView::SetMessage(const QString& text) {
    message_ = text;
    setToolTip(text);
    update();
}

void TImageView::changeEvent(QEvent* event) {
    // A skin changes the palette: the box takes its window colour, dark skins included.
    if (event->type() == QEvent::PaletteChange) {
        background_ = palette().color(QPalette::Window);
        view_->SetBackground(
            TRGB2TColor(MakeRGB(uint8_t(background_.red()), uint8_t(background_.green()),
                                uint8_t(background_.blue()))));
        update();
    }
    QFrame::changeEvent(event);
}

void TImageView::paintEvent(QPaintEvent* event) {
    // The frame is drawn first; the fill then covers only the contents inside it.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.fillRect(area, background_);
    if (!message_.isEmpty()) {
        painter.setPen(palette().color(QPalette::WindowText));
        // Words stay whole; only a word wider than the box is broken.
        painter.drawText(area.adjusted(3, 3, -3, -3), Qt::AlignCenter | Qt::TextWordWrap, message_);
        return;
    }
    if (image_.isNull() || area.isEmpty()) return;
    QSize size = image_.size();
    // Fits the image inside the area with its shape kept. For example, 800×600 in a 200×200 area
    // gives 200×150, centred 25 pixels down.
    size.scale(area.size(), Qt::KeepAspectRatio);
    // A very thin image can scale to zero height or width; it keeps at least one pixel.
    if (size.isEmpty()) size = QSize(1, 1);
    const QRect target(area.x() + (area.width() - size.width()) / 2,
                       area.y() + (area.height() - size.height()) / 2, size.width(), size.height());
    if (image_.hasAlphaChannel()) {
        // Transparent parts show over a checkerboard, as image viewers draw them, so a half
        // transparent picture does not pass for an opaque one.
        constexpr int kSquare = 6;
        for (int y = target.top(); y <= target.bottom(); y += kSquare)
            for (int x = target.left(); x <= target.right(); x += kSquare) {
                // Squares alternate by the parity of column plus row. Column 1, row 0 gives 1,
                // which is dark.
                const bool dark =
                    (((x - target.left()) / kSquare + (y - target.top()) / kSquare) & 1) != 0;
                // Clipping to the target trims the last squares at the right and bottom edges.
                painter.fillRect(QRect(x, y, kSquare, kSquare).intersected(target),
                                 dark ? QColor(0xcc, 0xcc, 0xcc) : QColor(0xff, 0xff, 0xff));
            }
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image_);
}

} // namespace vardelo
