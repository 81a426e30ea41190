// TfrmSplash: the borderless picture shown for about two seconds at start-up, faded in and
// out. Pixels of exactly grey 128 are see-through.
#pragma once

#include <QLabel>
#include <QWidget>

namespace vardelo {

class TfrmSplash : public QWidget {
    Q_OBJECT
public:
    explicit TfrmSplash(QString splashFile, QWidget* parent = nullptr);

    QLabel* imageSplash;

    // Blend the window in (shown) or out (hidden) over `milliseconds`; return when done.
    static void AnimateShow(QWidget* form, int milliseconds);
    static void AnimateHide(QWidget* form, int milliseconds);
    // Repaints `control` and every control inside it.
    static void InvalidateAll(QWidget* control);

    void FormShow();

    static constexpr int kFadeMilliseconds = 1000;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QString splashFile_;
    bool showing_ = false;
};

} // namespace vardelo
