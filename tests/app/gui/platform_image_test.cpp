// The preview's picture: the platform bitmap's rows and colour tables as a QImage.
#include <QTest>

#include "app/gui/platform_image.h"
#include "imaging/core/bitmap.h"
#include "imaging/core/platform_bitmap.h"
#include "tests/app/gui/gui_test_util.h"

namespace vardelo::test {
namespace {

class TPlatformImageTest : public QObject {
    Q_OBJECT
private slots:
    void TrueColourRowsAreBlueGreenRedTopFirst() {
        // A 24-bit bitmap of 3 by 2 pixels stores three bytes per pixel, blue first.
        TPlatformBitmap b;
        b.SetBitsPerPixel(24);
        b.SetSize(3, 2);
        uint8_t* top = b.ScanLine(0);
        top[0] = 10, top[1] = 20, top[2] = 30; // B G R of (0,0)
        uint8_t* bottom = b.ScanLine(1);
        // Pixel (2,1) starts at byte 2 * 3 = 6 of the second row.
        bottom[6] = 200, bottom[7] = 100, bottom[8] = 50; // (2,1)
        const QImage image = ToQImage(b);
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(image.pixel(0, 0), qRgb(30, 20, 10));
        QCOMPARE(image.pixel(2, 1), qRgb(50, 100, 200));
        // Pixels never written come out black.
        QCOMPARE(image.pixel(1, 0), qRgb(0, 0, 0));
    }

    void PaletteImagesUseTheirColourTable() {
        TPlatformBitmap b;
        b.SetBitsPerPixel(8);
        b.SetSize(2, 1);
        // The table gets all 256 entries so any 8-bit index finds a colour.
        b.ColorTable().assign(256, TRGB{});
        b.ColorTable()[7] = MakeRGB(1, 2, 3);
        // Byte 1 of row 0 is pixel (1,0), which points at table entry 7.
        b.ScanLine(0)[1] = 7;
        const QImage image = ToQImage(b);
        QCOMPARE(image.pixel(1, 0), qRgb(1, 2, 3));
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
    }

    void BilevelPixelsAreMostSignificantBitFirst() {
        TPlatformBitmap b;
        b.SetBitsPerPixel(1);
        // Ten pixels at one bit each need two bytes per row.
        b.SetSize(10, 2);
        b.ColorTable() = {MakeRGB(0, 0, 0), MakeRGB(255, 255, 255)};
        b.ScanLine(1)[0] = 0x80; // (0,1) white
        // 0x40 is the second-highest bit of byte 1, so it is pixel 8 + 1 = 9.
        b.ScanLine(1)[1] = 0x40; // (9,1) white
        const QImage image = ToQImage(b);
        QCOMPARE(image.pixel(0, 1), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(9, 1), qRgb(255, 255, 255));
        QCOMPARE(image.pixel(1, 1), qRgb(0, 0, 0));
        QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
    }

    void EmptyBitmapGivesNoImage() {
        // Both an empty platform bitmap and an empty TIEBitmap convert to a null QImage.
        QVERIFY(ToQImage(TPlatformBitmap{}).isNull());
        TIEBitmap empty;
        QVERIFY(ToQImage(empty).isNull());
    }

    void HeapImageIsDrawnPixelByPixel() {
        TIEBitmap bitmap;
        // The bitmap is placed in heap memory, so the conversion goes through the TIEBitmap
        // overload reading pixel values.
        bitmap.SetLocation(ieHeapMemory);
        bitmap.Reallocate(2, 2, ie24RGB);
        bitmap.FillAll(0);
        bitmap.Pixels_ie24RGB(1, 1) = MakeRGB(9, 8, 7);
        const QImage image = ToQImage(bitmap);
        QCOMPARE(image.pixel(1, 1), qRgb(9, 8, 7));
        QCOMPARE(image.pixel(0, 1), qRgb(0, 0, 0));
    }
};

} // namespace

QObject* MakePlatformImageTest() {
    return new TPlatformImageTest;
}

} // namespace vardelo::test

#include "platform_image_test.moc"
