/*
 * A borderless start-up picture centred on the primary screen. The first showEvent of each show
 * runs FormShow, which loads the picture, makes its exact grey see-through and fades the window
 * in. closeEvent fades it out before accepting. Each fade blocks in a local event loop until its
 * animation ends, so show-to-close takes about two fade lengths.
 */
#include "app/gui/frm_splash.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QPixmap>
#include <QPropertyAnimation>
#include <QScreen>

namespace vardelo {
namespace {

// The animation lives on the stack, so the local loop waits for its finished signal before
// returning. User input is excluded so that clicks do nothing while the caller is blocked.
void Fade(QWidget* form, double from, double to, int milliseconds) {
    QPropertyAnimation animation(form, "windowOpacity");
    animation.setDuration(milliseconds);
    animation.setStartValue(from);
    animation.setEndValue(to);
    QEventLoop loop;
    QObject::connect(&animation, &QPropertyAnimation::finished, &loop, &QEventLoop::quit);
    animation.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

TfrmSplash::TfrmSplash(QString splashFile, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      splashFile_(std::move(splashFile)) {
    setObjectName("frmSplash");
    setFixedSize(420, 300);
    imageSplash = new QLabel(this);
    imageSplash->setObjectName("imageSplash");
    imageSplash->setGeometry(0, 0, 420, 300);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void TfrmSplash::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Guards against repeated show events. closeEvent clears the flag so the next show fades in
    // again.
    if (!showing_) {
        showing_ = true;
        FormShow();
    }
}

void TfrmSplash::FormShow() {
    // A missing or unreadable picture leaves the splash empty; start-up goes on.
    QPixmap picture(splashFile_);
    if (!picture.isNull()) {
        imageSplash->setPixmap(picture);
        // Pixels of exactly (128, 128, 128) fall outside the mask and are not drawn.
        setMask(picture.createMaskFromColor(QColor(128, 128, 128), Qt::MaskInColor));
    }
    AnimateShow(this, kFadeMilliseconds);
    // After the fade, every child widget is repainted.
    InvalidateAll(this);
    activateWindow();
}

void TfrmSplash::closeEvent(QCloseEvent* event) {
    AnimateHide(this, kFadeMilliseconds);
    showing_ = false;
    event->accept();
}

void TfrmSplash::AnimateShow(QWidget* form, int milliseconds) {
    // Opacity is zeroed before show so the window never flashes fully opaque.
    form->setWindowOpacity(0.0);
    if (!form->isVisible()) form->show();
    Fade(form, 0.0, 1.0, milliseconds);
}

void TfrmSplash::AnimateHide(QWidget* form, int milliseconds) {
    Fade(form, form->windowOpacity(), 0.0, milliseconds);
    form->hide();
    // Restores full opacity after hiding, so a later plain show is not invisible.
    form->setWindowOpacity(1.0);
}

void TfrmSplash::InvalidateAll(QWidget* control) {
    control->update();
    // Recurses through direct children only, so each widget in the tree is updated exactly once.
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        InvalidateAll(child);
}

} // namespace vardelo
