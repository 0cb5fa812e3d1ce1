// What the window takes from the system it runs on: the title bar's colour
// and the button face, the face of the 11-pixel text, the browser.
#include "TestSupport.h"

#include "platform/Colours.h"
#include "platform/Fonts.h"
#ifdef Q_OS_WIN
#include "platform/FontsWin.h"
#endif

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QSettings>

#include <atomic>
#include <future>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#ifdef Q_OS_WIN
namespace {

// A colour of the user's scheme as Windows keeps it ("R G B" under Control
// Panel\Colors): what the window must follow, read apart from the program's
// own way to it.
QColor schemeColour(const char *name)
{
    const QSettings colours(QStringLiteral("HKEY_CURRENT_USER\\Control Panel\\Colors"), QSettings::NativeFormat);
    const QStringList rgb = colours.value(QLatin1String(name)).toString().split(u' ', Qt::SkipEmptyParts);
    return rgb.size() == 3 ? QColor(rgb[0].toInt(), rgb[1].toInt(), rgb[2].toInt()) : QColor();
}

} // namespace
#endif

class TestSystemLook : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_app = std::make_unique<AppFixture>(); }
    void cleanupTestCase() { m_app.reset(); }

    // Title bar colours of the Windows schemes, light and dark: the page
    // behind white text keeps the hue and comes to the text's ratio, no
    // further than it needs.
    void captionBackground_data()
    {
        QTest::addColumn<QColor>("caption");
        QTest::newRow("classic navy, dark enough") << QColor(0, 0, 128);
        QTest::newRow("accent blue") << QColor(0, 120, 215);
        QTest::newRow("light grey of a theme without accent") << QColor(191, 205, 219);
        QTest::newRow("white") << QColor(255, 255, 255);
        QTest::newRow("yellow") << QColor(255, 220, 0);
    }
    void captionBackground()
    {
        QFETCH(QColor, caption);
        const QColor white(Qt::white);
        const QColor fill = CaptionBackground(caption, white);
        QVERIFY2(ContrastRatio(fill, white) >= kSmallTextRatio, qPrintable(fill.name()));
        if (ContrastRatio(caption, white) >= kSmallTextRatio)
            QCOMPARE(fill, caption);
        else
            // one step lighter would not do
            QVERIFY(ContrastRatio(QColor::fromHsl(fill.hslHue(), fill.hslSaturation(), fill.lightness() + 2), white) <
                    kSmallTextRatio);
        if (caption.hslSaturation() > 0)
            QVERIFY2(qAbs(fill.hslHue() - caption.hslHue()) <= 2, qPrintable(fill.name()));
    }

    // The system's colours on Windows, whatever the palette says; the
    // palette's elsewhere
    void systemColours()
    {
        QPalette palette;
        palette.setColor(QPalette::Highlight, QColor(1, 2, 3));
        palette.setColor(QPalette::Window, QColor(4, 5, 6));
#ifdef Q_OS_WIN
        const QColor caption = schemeColour("ActiveTitle"), face = schemeColour("ButtonFace");
        if (!caption.isValid() || !face.isValid())
            QSKIP("no colour scheme under Control Panel\\Colors");
        QCOMPARE(ActiveCaptionColour(palette), caption);
        QCOMPARE(ButtonFaceColour(palette), face);
#else
        QCOMPARE(ActiveCaptionColour(palette), QColor(1, 2, 3));
        QCOMPARE(ButtonFaceColour(palette), QColor(4, 5, 6));
#endif
    }

    // The main window as drawn: the Pick page in the fitted title bar
    // colour, the window in the button face
    void mainWindow()
    {
        TempWorkDir dir;
        TestSwitches switches;
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QCoreApplication::processEvents();
        const QColor white = form->Label28->palette().color(QPalette::WindowText);
        const QColor expected = CaptionBackground(ActiveCaptionColour(form->palette()), white);
        // left of the banner, above the displays
        QCOMPARE(form->Shape1->grab().toImage().pixelColor(20, 100), expected);
#ifdef Q_OS_WIN
        // the system's colours, whatever the palette (systemColours)
        QCOMPARE(form->palette().color(QPalette::Window), ButtonFaceColour(QPalette()));
        QCOMPARE(form->PageControl1->palette().color(QPalette::Button), ButtonFaceColour(QPalette()));
        QCOMPARE(expected, CaptionBackground(ActiveCaptionColour(QPalette()), white));
#else
        QCOMPARE(expected, CaptionBackground(QApplication::palette().color(QPalette::Highlight), white));
#endif
    }

#ifdef Q_OS_WIN
    // Windows' own rules: built for Windows alone, so that no run skips them
    // The faces Windows has. Wine here has only the build machine's own
    // (scalable) ones: its bitmap faces are added for this process, each
    // row's before it is asked. Its "MS Sans Serif" has the 11-pixel size
    // (8 points), its other bitmap faces and the scalable ones do not.
    void systemBitmapFaces_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("pixels");
        QTest::addColumn<bool>("has");
        const QString none;
        QTest::newRow("MS Sans Serif, not installed") << none << QStringLiteral("MS Sans Serif") << 11 << false;
        QTest::newRow("MS Sans Serif, 11")
            << QStringLiteral("sserife.fon") << QStringLiteral("MS Sans Serif") << 11 << true;
        QTest::newRow("MS Sans Serif, 13") << none << QStringLiteral("MS Sans Serif") << 13 << true;
        QTest::newRow("MS Sans Serif, 12") << none << QStringLiteral("MS Sans Serif") << 12 << false;
        QTest::newRow("Courier, 11") << QStringLiteral("coure.fon") << QStringLiteral("Courier") << 11 << false;
        QTest::newRow("Courier, 13") << none << QStringLiteral("Courier") << 13 << true;
        QTest::newRow("Tahoma (scalable), 11")
            << QStringLiteral("tahoma.ttf") << QStringLiteral("Tahoma") << 11 << false;
        QTest::newRow("Liberation Sans (scalable), 11") << none << QStringLiteral("Liberation Sans") << 11 << false;
    }
    void systemBitmapFaces()
    {
        QFETCH(QString, file);
        QFETCH(QString, family);
        QFETCH(int, pixels);
        QFETCH(bool, has);
        if (!file.isEmpty()) {
            const std::wstring path = (QStringLiteral("Z:\\usr\\share\\wine\\fonts\\") + file).toStdWString();
            if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
                QSKIP("no Wine fonts here");
            QVERIFY(AddFontResourceExW(path.c_str(), FR_PRIVATE, nullptr) > 0);
        }
        QCOMPARE(SystemHasBitmapFace(family, pixels), has);
    }

    // The layout's face: Windows' bitmap "MS Sans Serif" where Qt can draw
    // it, else the one with its metrics. Qt's fonts in the tests are the
    // Liberation ones; Wine's bitmap face is added to Windows' and then to
    // Qt's.
    void designFace()
    {
        const QString bitmap = QStringLiteral("Z:/usr/share/wine/fonts/sserife.fon");
        if (!QFile::exists(bitmap))
            QSKIP("no Wine fonts here");
        // Windows has it, Qt not yet
        QVERIFY(AddFontResourceExW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(bitmap).utf16()),
                                   FR_PRIVATE, nullptr) > 0);
        QVERIFY(SystemHasBitmapFace(QStringLiteral("MS Sans Serif"), 11));
        QVERIFY(!QFontDatabase::families().contains(QStringLiteral("MS Sans Serif")));
        QCOMPARE(DesignFace(), QStringLiteral("Liberation Sans"));
        // and now Qt too (its faces drawn with FreeType, as in the tests)
        QVERIFY(QFontDatabase::addApplicationFont(bitmap) >= 0);
        QVERIFY(QFontDatabase::families().contains(QStringLiteral("MS Sans Serif")));
        QFont font(DesignFace());
        font.setPixelSize(11);
        const QFontInfo drawn(font);
        const QFontMetrics metrics(font);
        qInfo("%s, drawn at %d pixels, line %d", qPrintable(drawn.family()), drawn.pixelSize(), metrics.height());
        // whichever it is, the layout's text is 11 pixels high, on lines of
        // at most the 8-point face's 13 (Qt 6.4 draws the bitmap face larger
        // either way, and the face with its metrics is taken)
        QCOMPARE(drawn.family(), DesignFace());
        QCOMPARE(drawn.pixelSize(), 11);
        QVERIFY2(metrics.height() <= 13, qPrintable(QString::number(metrics.height())));
    }

    // The link goes to the shell's "open" with no owner, parameters or
    // folder, shown normally; OpenURL does not wait for the shell
    void shellOpensTheLink()
    {
        TestSwitches switches;
        struct Call {
            void *owner;
            std::wstring verb, file;
            bool parameters, directory;
            int show;
        };
        std::promise<Call> made;
        std::promise<void> release;
        std::promise<bool> ended; // with whether OpenURL had returned by then
        std::shared_future<void> released = release.get_future().share();
        std::atomic<bool> returned{false};
        SetShellExecuteForTesting([&, released](void *owner, const wchar_t *verb, const wchar_t *file,
                                                const wchar_t *parameters, const wchar_t *directory, int show) {
            made.set_value({owner, verb, file, parameters != nullptr, directory != nullptr, show});
            // a browser slow to start
            released.wait_for(std::chrono::seconds(5));
            ended.set_value(returned.load());
        });
        const QString url = QStringLiteral("https://example.org/quillora");
        OpenURL(url);
        returned = true;
        std::future<Call> call = made.get_future();
        QCOMPARE(call.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        release.set_value();
        const bool returnedFirst = ended.get_future().get();
        SetShellExecuteForTesting({});
        const Call c = call.get();
        QVERIFY(returnedFirst);
        QCOMPARE(c.owner, nullptr);
        QCOMPARE(QString::fromStdWString(c.verb), QStringLiteral("open"));
        QCOMPARE(QString::fromStdWString(c.file), url);
        QVERIFY(!c.parameters);
        QVERIFY(!c.directory);
        QCOMPARE(c.show, SW_SHOWNORMAL);
    }
#endif

private:
    std::unique_ptr<AppFixture> m_app;
};

QTEST_MAIN(TestSystemLook)
#include "tst_systemlook.moc"
