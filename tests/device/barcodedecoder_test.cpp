// Decoding through TBarcodeDecoder / TBarcodeDecoderObject: the formats the
// technicians meet, the picture conditions of a camera (rotated, inverted,
// noisy, small), layouts of the picture memory, options and the format names.
#include "device/barcodedecoder.h"
#include "support/barcodepictures.h"

#include <QTest>
#include <QTransform>

// Checks the barcode decoder against generated pictures whose text is known in advance, so each
// failure points at one picture condition or option. Two layers are tested on the same input: the
// decoder returns a list of symbols with format, error type and corners, while the object wrapped
// around it reduces that list to one trimmed string. Slots ending in _data fill a table, and Qt
// Test runs the slot of the same name once per row. Each run builds its own decoder, so an option
// changed in one test cannot leak into another. The factory at the end hands the class to the
// runner, which knows no more than that function.
class BarcodeDecoderTest : public QObject {
    Q_OBJECT
private slots:
    // Expected text and format name stand apart because the text is checked on the object and the
    // name on the decoder's first symbol. In the blanks row the code holds "  12345  " while the
    // expected text is "12345", which pins down the trimming.
    void decodesTable_data() {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("formatName");
        const QSize frame(640, 480);
        const QString umlauts = QString::fromUtf8("Zähler Größe Übergabe ß 12");
        QTest::newRow("EAN-13") << BarcodePicture("EAN-13", "4006381333931", 3, frame) << "4006381333931" << "EAN-13";
        QTest::newRow("EAN-8") << BarcodePicture("EAN-8", "96385074", 3, frame) << "96385074" << "EAN-8";
        QTest::newRow("Code 128") << BarcodePicture("Code 128", "Z-2024-0815", 3, frame) << "Z-2024-0815"
                                  << "Code 128";
        QTest::newRow("Code 39") << BarcodePicture("Code 39", "TAMBER-39", 3, frame) << "TAMBER-39" << "Code 39";
        QTest::newRow("QR umlauts UTF-8") << BarcodePicture("QR Code", umlauts, 5, frame) << umlauts << "QR Code";
        QTest::newRow("Data Matrix") << BarcodePicture("Data Matrix", "DM-4711", 6, frame) << "DM-4711"
                                     << "Data Matrix";
        QTest::newRow("rotated 90") << BarcodePicture("Code 128", "ROT-90", 3, frame).transformed(QTransform().rotate(90))
                                    << "ROT-90" << "Code 128";
        QImage inverted = BarcodePicture("QR Code", "INVERTED", 5, frame);
        inverted.invertPixels();
        QTest::newRow("inverted") << inverted << "INVERTED" << "QR Code";
        QTest::newRow("noisy") << WithNoise(BarcodePicture("EAN-13", "4006381333931", 3, frame), 50, 7)
                               << "4006381333931" << "EAN-13";
        QTest::newRow("small") << BarcodePicture("QR Code", "SMALL", 2, QSize(120, 90)) << "SMALL" << "QR Code";
        QTest::newRow("blanks trimmed") << BarcodePicture("QR Code", "  12345  ", 4, frame) << "12345" << "QR Code";
        // An empty expected text means that the decoder must find no symbol at all, not even one
        // marked as an error, since ReturnErrors is on by default. The format name of this row is
        // never compared.
        QTest::newRow("no code") << NoisePicture(frame, 3) << QString() << QString();
    }
    void decodesTable() {
        QFETCH(QImage, picture);
        QFETCH(QString, expected);
        QFETCH(QString, formatName);
        QVERIFY(!picture.isNull());
        // The object gives the first text, trimmed; the decoder every symbol.
        TBarcodeDecoderObject obj;
        QCOMPARE(obj.Decode(picture), expected);
        const TDecodeResults all = obj.BarcodeDecoder.Decode(picture);
        // Both sides must agree on emptiness before first() is called, because first() on an empty
        // list is not allowed.
        QCOMPARE(all.isEmpty(), expected.isEmpty());
        if (!all.isEmpty())
            QCOMPARE(all.first().FormatName, formatName);
    }

    // Two copies of one linear label, or a misread beside a good read, abort
    // zxing-cpp 1.4 when it is asked for several symbols in one run. Every such
    // frame is read to the end; the camera's object takes only a symbol without
    // error, so a label whose check digit is wrong gives no text at all.
    void linearLabelsTogether_data() {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QString>("text");  // the camera object's answer
        QTest::addColumn<int>("valid");     // symbols without error among every symbol found
        QTest::addColumn<int>("misread");   // symbols marked as errors among them
        const QImage ean13 = EanPicture("4006381333931");
        const QImage ean8 = EanPicture("96385074");
        // The leading 0 makes this 13-digit EAN a UPC-A code, so the rows below expect the 12
        // digits "036000291452".
        const QImage upca = EanPicture("0036000291452");
        const QImage code128 = BarcodePicture("Code 128", "Z-4711", 3);
        // Weights 1 and 3 alternate over the first twelve digits: 4+0+0+3+2+9+4+15+6+21+8+27 = 99,
        // so the check digit has to be 1 to reach 100. The 2 makes the symbol readable but wrong.
        const QImage wrong13 = EanPicture("4001234567892"); // check digit 1
        // For EAN-8 the weights start with 3: 27+6+9+8+15+0+21 = 86, so 4 would complete it to 90
        // and 5 does not.
        const QImage wrong8 = EanPicture("96385075");       // check digit 4
        // Puts two pictures on one canvas with 60 pixels between them. Side by side, the first
        // ends at x = 30 + a.width() and the second starts at 90 + a.width(); stacked, the same
        // gap lies between 60 + a.height() and 120 + a.height(). The added sizes leave a margin on
        // the outer sides too, so neither label is cut off.
        const auto pair = [](const QImage& a, const QImage& b, bool stacked) {
            const QSize size = stacked ? QSize(std::max(a.width(), b.width()) + 60, a.height() + b.height() + 160)
                                       : QSize(a.width() + b.width() + 140, std::max(a.height(), b.height()) + 120);
            return Composed(size, {{QPoint(30, 60), a},
                                   {stacked ? QPoint(30, 120 + a.height()) : QPoint(90 + a.width(), 60), b}});
        };
        QTest::newRow("EAN-13 twice side by side") << pair(ean13, ean13, false) << "4006381333931" << 2 << 0;
        QTest::newRow("EAN-13 twice stacked") << pair(ean13, ean13, true) << "4006381333931" << 2 << 0;
        QTest::newRow("EAN-8 twice side by side") << pair(ean8, ean8, false) << "96385074" << 2 << 0;
        QTest::newRow("EAN-8 twice stacked") << pair(ean8, ean8, true) << "96385074" << 2 << 0;
        QTest::newRow("UPC-A twice") << pair(upca, upca, false) << "036000291452" << 2 << 0;
        QTest::newRow("Code 128 twice") << pair(code128, code128, false) << "Z-4711" << 2 << 0;
        QTest::newRow("EAN-13 twice, turned") << pair(ean13, ean13, false).transformed(QTransform().rotate(90))
                                              << "4006381333931" << 2 << 0;
        // The misread lies to the left here and below in the next row, so the good text has to win
        // in either arrangement.
        QTest::newRow("misread beside good") << pair(wrong13, ean13, false) << "4006381333931" << 1 << 1;
        QTest::newRow("good above misread") << pair(ean13, wrong13, true) << "4006381333931" << 1 << 1;
        QTest::newRow("misread EAN-13") << Composed(QSize(460, 220), {{QPoint(40, 60), wrong13}}) << QString() << 0
                                        << 1;
        QTest::newRow("misread EAN-8") << Composed(QSize(360, 220), {{QPoint(40, 60), wrong8}}) << QString() << 0 << 1;
        QTest::newRow("misread twice") << pair(wrong13, wrong13, false) << QString() << 0 << 2;
        QTest::newRow("noisy copies") << WithNoise(pair(ean8, ean8, false), 40, 11) << "96385074" << 2 << 0;
    }
    void linearLabelsTogether() {
        QFETCH(QImage, picture);
        QFETCH(QString, text);
        QFETCH(int, valid);
        QFETCH(int, misread);
        TBarcodeDecoderObject obj;
        QCOMPARE(obj.Decode(picture), text);
        const TDecodeResults all = obj.BarcodeDecoder.Decode(picture);
        int ok = 0, errors = 0;
        // Counts good and bad symbols separately. Only the good ones must carry the expected text;
        // a misread's own text is left unchecked.
        for (const TDecodeResult& r : all) {
            (r.ErrorType == TErrorType::etNone ? ok : errors)++;
            if (r.ErrorType == TErrorType::etNone)
                QCOMPARE(r.Text, text);
        }
        QCOMPARE(ok, valid);
        QCOMPARE(errors, misread);
        // Without errors asked for, a misread is not reported at all.
        obj.BarcodeDecoder.ReturnErrors = false;
        // The count must fall to the good symbols alone: 1 for a misread beside a good label, 0
        // for two misreads.
        QCOMPARE(int(obj.BarcodeDecoder.Decode(picture).size()), valid);
    }

    // The same picture in the memory layouts of camera frames and files.
    void layouts_data() {
        // The format travels through the table as an int and is cast back in the test.
        QTest::addColumn<int>("format");
        QTest::newRow("gray") << int(QImage::Format_Grayscale8);
        QTest::newRow("RGB32") << int(QImage::Format_RGB32);
        QTest::newRow("ARGB32") << int(QImage::Format_ARGB32);
        QTest::newRow("RGB888") << int(QImage::Format_RGB888);
        QTest::newRow("RGBX8888") << int(QImage::Format_RGBX8888);
        QTest::newRow("RGB16 (converted)") << int(QImage::Format_RGB16);
    }
    void layouts() {
        QFETCH(int, format);
        const QImage picture =
            BarcodePicture("Code 128", "LAYOUT-1", 3, QSize(500, 300)).convertToFormat(QImage::Format(format));
        TBarcodeDecoderObject obj;
        QCOMPARE(obj.Decode(picture), QString("LAYOUT-1"));
    }

    void luminanceViewWithStride() {
        const QImage gray = BarcodePicture("EAN-8", "96385074", 3, QSize(400, 200));
        // Rows padded as in a camera's Y plane.
        const int stride = gray.width() + 64;
        QByteArray plane(stride * gray.height(), char(0x55));
        // Copied row by row because a QImage may pad its own scan lines. One byte per pixel is
        // assumed, so the picture has to be 8-bit grey.
        for (int y = 0; y < gray.height(); ++y)
            memcpy(plane.data() + y * stride, gray.constScanLine(y), size_t(gray.width()));
        TBarcodeDecoderObject obj;
        // The view only points into plane, which therefore has to outlive the call.
        QCOMPARE(obj.Decode(TLuminanceView{reinterpret_cast<const uchar*>(plane.constData()), gray.width(),
                                           gray.height(), stride}),
                 QString("96385074"));
    }

    void invertedPassOnlyWhenAsked() {
        QImage inverted = BarcodePicture("Data Matrix", "DARK", 6, QSize(300, 300));
        inverted.invertPixels();
        TBarcodeDecoder d;
        TDecodeResults r = d.Decode(inverted);
        QCOMPARE(r.size(), 1);
        QVERIFY(r.first().Inverted);
        // The same picture must now give nothing, which shows that the read above depended on this
        // option.
        d.TryInvert = false;
        QVERIFY(d.Decode(inverted).isEmpty());
    }

    void partAndCorners() {
        // Two codes side by side: a part of the picture holds only the right one,
        // and its corners are reported in picture coordinates.
        QImage canvas(800, 300, QImage::Format_Grayscale8);
        canvas.fill(Qt::white);
        const QImage left = BarcodePicture("QR Code", "LEFT", 5);
        const QImage right = BarcodePicture("QR Code", "RIGHT", 5);
        // One loop copies both codes, so the right picture must be at least as high as the left,
        // and both must be 8-bit grey like the canvas.
        for (int y = 0; y < left.height(); ++y) {
            memcpy(canvas.scanLine(50 + y) + 40, left.constScanLine(y), size_t(left.width()));
            memcpy(canvas.scanLine(50 + y) + 500, right.constScanLine(y), size_t(right.width()));
        }
        TBarcodeDecoder d;
        QCOMPARE(d.Decode(canvas).size(), 2);
        // The part starts at x = 400, between the codes placed at 40 and 500, and is cut down to
        // the canvas of 800 by 300.
        const TDecodeResults part = d.Decode(canvas, QRect(400, 0, 100000, 100000)); // clamped
        QCOMPARE(part.size(), 1);
        QCOMPARE(part.first().Text, QString("RIGHT"));
        // Counted from the part's edge the corner would be near 100; adding back the offset of 400
        // brings it to 500 or more.
        QVERIFY(part.first().TopLeft.x() >= 500);
        // The part starts beyond the width of 800, so nothing is left after clamping. That must
        // mean no result, not a search of the whole picture.
        QVERIFY(d.Decode(canvas, QRect(900, 0, 10, 10)).isEmpty()); // outside the picture
    }

    void optionsAndDefaults() {
        const TBarcodeDecoder d;
        QCOMPARE(d.Binarizer, TBinarizer::biLocalAverage);
        QCOMPARE(d.EanAddOn, TEanAddOn::eqIgnore);
        QCOMPARE(d.MaxBarcodeCount, quint8(255));
        QCOMPARE(d.MinLineCount, 2);
        QVERIFY(d.TryHarder && d.TryRotate && d.TryInvert && d.ReturnErrors);
        QVERIFY(!d.PureBarcode && !d.TryDownscale && !d.ValidateCode39 && !d.ValidateITF);
        QVERIFY(!d.Formats.Contains(TFormat::Unknown));
        // 0x1FFFF has the 17 lowest bits set, as many as there are names besides "Unknown" in
        // formatNames.
        QCOMPARE(d.Formats.LibraryFlags(), quint32(0x1FFFF));
        QCOMPARE(d.TextMode, TTextMode::tmHumanReadable);

        // A format left out is not read; no format at all reads nothing.
        const QImage ean = BarcodePicture("EAN-13", "4006381333931", 3, QSize(500, 200));
        TBarcodeDecoder only;
        // An empty set must not be taken as "all formats". Adding QR Code next covers a set that
        // is filled but lacks the right format; EAN-13 then joins it and the same picture is read.
        only.Formats = TFormats();
        QVERIFY(only.Decode(ean).isEmpty());
        only.Formats.Include(TFormat::QRCode);
        QVERIFY(only.Decode(ean).isEmpty());
        only.Formats.Include(TFormat::EAN13);
        QCOMPARE(only.Decode(ean).size(), 1);
        QCOMPARE(only.Decode(ean).first().Format, TFormat::EAN13);
    }

    void formatNames() {
        // The position in this list is the numeric value of the format, so a value inserted in the
        // middle of the enumeration shifts the names after it and fails here.
        const QStringList names = {"Unknown", "Aztec",   "Codabar",  "Code 39", "Code 93", "Code 128",
                                   "DataBar", "DataBar Expanded", "Data Matrix", "EAN-8",   "EAN-13",
                                   "ITF",     "MaxiCode", "PDF417",  "QR Code", "UPC-A",   "UPC-E", "Micro QR Code"};
        for (int k = 0; k < names.size(); ++k)
            QCOMPARE(FormatName(TFormat(k)), names.at(k));
    }

    // The demo's camera frames: the bare meter has no code, the labelled one
    // carries the new meter number.
    void demoFrames() {
        const QString dir = qEnvironmentVariable("TAMBER_SOURCE_DIR") + "/scenarios/demo/camera/";
        TBarcodeDecoderObject obj;
        QCOMPARE(obj.Decode(QImage(dir + "000.png")), QString());
        const QImage labelled(dir + "040.png");
        // A missing folder would pass the first comparison unnoticed, as a null picture also gives
        // an empty text. This check makes a wrong TAMBER_SOURCE_DIR visible.
        QVERIFY(!labelled.isNull());
        QCOMPARE(obj.Decode(labelled), QString("4001234567891"));
    }

    // A null image and a value-initialised view must both end in an empty text, so callers need no
    // check of their own before decoding.
    void emptyPictures() {
        TBarcodeDecoderObject obj;
        QCOMPARE(obj.Decode(QImage()), QString());
        QCOMPARE(obj.Decode(TLuminanceView{}), QString());
    }
};

QObject* NewBarcodeDecoderTest() {
    // The object has no parent, so whoever calls this takes it over.
    return new BarcodeDecoderTest;
}

#include "barcodedecoder_test.moc"
