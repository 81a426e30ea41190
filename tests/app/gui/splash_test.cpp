// The splash: its picture, the see-through grey and the fades.
#include <QBitmap>
#include <QElapsedTimer>
#include <QTest>

#include "app/gui/frm_splash.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

// Each run loads one picture, takes its window and mask, and times show() and close() on the
// class's fade constant.
class TSplashTest : public QObject {
    Q_OBJECT
private slots:
    // Each data row runs the next test once, with one shipped splash picture.
    void SplashBitmapsAre420x300WithGrey128AroundTheCard_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("en") << "splash-en.bmp";
        QTest::newRow("gb") << "splash-gb.bmp";
    }
    void SplashBitmapsAre420x300WithGrey128AroundTheCard() {
        QFETCH(QString, name);
        const QImage image(QString(VARDELO_SHARE_DIR) + "/" + name);
        QCOMPARE(image.size(), QSize(420, 300));
        // The corners must be the grey 128 that the splash turns see-through, and the centre must
        // be part of the card.
        QCOMPARE(image.pixel(0, 0), qRgb(128, 128, 128));
        QCOMPARE(image.pixel(419, 299), qRgb(128, 128, 128));
        QVERIFY(image.pixel(210, 150) != qRgb(128, 128, 128));
    }

    void ShowFadesInOverTheTimeAndMasksTheGrey() {
        TfrmSplash splash(QString(VARDELO_BIN_DIR) + "/splash-en.bmp");
        QElapsedTimer clock;
        clock.start();
        splash.show();
        // show() returns only after the fade-in has run. The 50 ms slack allows for timer steps.
        QVERIFY(clock.elapsed() >= TfrmSplash::kFadeMilliseconds - 50);
        QVERIFY(splash.isVisible());
        QCOMPARE(splash.size(), QSize(420, 300));
        QCOMPARE(splash.windowOpacity(), 1.0);
        QCOMPARE(splash.imageSplash->pixmap().size(), QSize(420, 300));
        // The mask leaves out the grey corner and keeps the card's centre, so only the card is
        // drawn.
        QVERIFY(!splash.mask().contains(QPoint(0, 0)));
        QVERIFY(splash.mask().contains(QPoint(210, 150)));
        clock.restart();
        splash.close();
        QVERIFY(clock.elapsed() >= TfrmSplash::kFadeMilliseconds - 50);
        QVERIFY(!splash.isVisible());
    }

    void MissingPictureLeavesAnEmptySplash() {
        TfrmSplash splash("/nonexistent/splash.bmp");
        // A 10 ms fade keeps this case fast. An unreadable file still gives a window that shows
        // and hides, with a null pixmap.
        TfrmSplash::AnimateShow(&splash, 10);
        QVERIFY(splash.isVisible());
        QVERIFY(splash.imageSplash->pixmap().isNull());
        TfrmSplash::AnimateHide(&splash, 10);
        QVERIFY(!splash.isVisible());
    }
};

} // namespace

// Each call builds a new TSplashTest. The moc include at the end of the file supplies its Q_OBJECT
// code.
QObject* MakeSplashTest() {
    return new TSplashTest;
}

} // namespace vardelo::test

#include "splash_test.moc"
