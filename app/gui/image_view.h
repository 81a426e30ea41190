// ImageView: the preview control. It owns the working image of the preview and of the
// conversion run (the engine's non-visual view, whose bitmap lives in a platform bitmap) and
// draws that image scaled to fit, centred on its background colour. The engine's input/output
// and processing objects act on the view (see preview_engine.h).
#pragma once

#include <QColor>
#include <QFrame>
#include <QImage>
#include <QString>
#include <memory>

namespace vardelo {

class TIEView;

class TImageView : public QFrame {
    Q_OBJECT
public:
    explicit TImageView(QWidget* parent = nullptr);
    ~TImageView() override;

    // The working image's view: the engine loads into it and tells it to repaint.
    TIEView& View() { return *view_; }

    // Takes the working image anew and repaints.
    void Redraw();

    QColor Background() const { return background_; }
    // The picture as taken at the last Redraw, unscaled.
    QImage CurrentImage() const { return image_; }

    // A text shown in place of the picture (why a file cannot be shown); empty shows the
    // picture again. The next Redraw clears it.
    void SetMessage(const QString& text);
    QString Message() const { return message_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::unique_ptr<TIEView> view_;
    QColor background_;
    QImage image_;
    QString message_;
};

} // namespace vardelo
