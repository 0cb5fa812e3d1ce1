// Every text on its background reaches 4.5:1 as drawn (measured from the
// window's pixels), with a margin, with the default palette and with a dark one.
#include "TestSupport.h"

#include "forms/AboutUnit.h"
#include "platform/Colours.h"

#include <QApplication>
#include <QGroupBox>
#include <QHash>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

namespace {

// as a dark desktop theme sets it
QPalette darkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53), base(42, 42, 42), text(230, 230, 230);
    const std::pair<QPalette::ColorRole, QColor> colours[] = {
        {QPalette::Window, window},
        {QPalette::WindowText, text},
        {QPalette::Base, base},
        {QPalette::AlternateBase, QColor(66, 66, 66)},
        {QPalette::Text, text},
        {QPalette::Button, window},
        {QPalette::ButtonText, text},
        {QPalette::Light, QColor(90, 90, 90)},
        {QPalette::Midlight, QColor(70, 70, 70)},
        {QPalette::Mid, QColor(40, 40, 40)},
        {QPalette::Dark, QColor(30, 30, 30)},
        {QPalette::Shadow, QColor(20, 20, 20)},
        {QPalette::Highlight, QColor(42, 130, 218)},
        {QPalette::HighlightedText, QColor(Qt::white)},
        {QPalette::Link, QColor(42, 130, 218)},
        {QPalette::ToolTipBase, window},
        {QPalette::ToolTipText, text},
    };
    for (const auto &[role, colour] : colours)
        p.setColor(role, colour);
    return p;
}

QColor commonest(const QImage &image, const QRect &rect)
{
    QHash<QRgb, int> counts;
    const QRect r = rect & image.rect();
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            ++counts[image.pixel(x, y)];
    const auto most = std::max_element(counts.cbegin(), counts.cend());
    return most == counts.cend() ? QColor() : QColor(most.key());
}

// The text's own colour as it comes out of the rasteriser: thin glyphs never
// reach their pure colour, so the pixel of highest contrast on the background.
QColor rendered(const QImage &image, const QRect &rect, const QColor &background)
{
    const QRect r = rect & image.rect();
    QColor best = background;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (const QColor c(image.pixel(x, y)); ContrastRatio(c, background) > ContrastRatio(best, background))
                best = c;
    return best;
}

struct Text {
    QString what;
    QColor colour, background;
    double needed;
};

// The texts of one window as it draws them: the text colour from each
// control's own palette and role, the background read from the pixels that
// the window paints under it.
std::vector<Text> textsOf(QWidget *window)
{
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<Text> texts;
    const auto add = [&](QWidget *w, QPalette::ColorRole role, QRect inside, double needed = 4.5) {
        const QRect r(w->mapTo(window, inside.topLeft()), inside.size());
        const QColor background = commonest(image, r);
        // the palette's colour is what the text is meant to be; a pixel of
        // another (an edit's frame, a focus mark) must not stand in for it
        const QColor meant = w->palette().color(role);
        QColor drawn = rendered(image, r, background);
        if (ContrastRatio(drawn, background) > ContrastRatio(meant, background))
            drawn = meant;
        texts.push_back({w->objectName(), drawn, background, needed});
    };
    for (QWidget *w : window->findChildren<QWidget *>()) {
        if (!w->isVisibleTo(window))
            continue;
        if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty())
            add(w, label->foregroundRole(), w->rect());
        else if (auto *edit = qobject_cast<QLineEdit *>(w); edit && !edit->text().isEmpty())
            add(w, QPalette::Text, w->rect().adjusted(3, 3, -3, -3));
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(w))
            add(memo->viewport(), QPalette::Text, memo->viewport()->rect());
        else if (qobject_cast<QGroupBox *>(w))
            add(w, QPalette::WindowText, QRect(0, 0, w->width(), w->fontMetrics().height()));
        else if (auto *display = qobject_cast<TzSegmentLabel *>(w))
            // digits 58 pixels high, large text, which needs 3:1
            texts.push_back({w->objectName(), display->LitColor(), display->Color(), 3.0});
    }
    return texts;
}

// as drawn here, with room for a rasteriser that smooths a little more
constexpr double kMargin = 1.05;

QString belowNeeded(const std::vector<Text> &texts)
{
    QStringList low;
    const Text *lowest = nullptr;
    double lowestRatio = 0;
    for (const Text &t : texts) {
        const double ratio = ContrastRatio(t.colour, t.background);
        if (!lowest || ratio / t.needed < lowestRatio / lowest->needed) {
            lowest = &t;
            lowestRatio = ratio;
        }
        if (ratio < t.needed * kMargin)
            low << QStringLiteral("%1: %2 on %3 is %4:1 as drawn")
                       .arg(t.what, t.colour.name(), t.background.name())
                       .arg(ratio, 0, 'f', 2);
    }
    // the figure worth knowing when it passes too: the nearest to its need
    if (lowest)
        qInfo("nearest: %s, %s on %s, %.2f:1 (needs %.1f)", qPrintable(lowest->what), qPrintable(lowest->colour.name()),
              qPrintable(lowest->background.name()), lowestRatio, lowest->needed);
    return low.join(QStringLiteral("; "));
}

struct Border {
    QString what;
    QColor border, outside;
};

// The border of every edit and memo of a window as drawn: the commonest
// colour of its outermost ring of pixels (top and left sides, corners left
// out) and of the ring just outside it, the window's own around it.
std::vector<Border> bordersOf(QWidget *window)
{
    const QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    std::vector<Border> borders;
    for (QWidget *w : window->findChildren<QWidget *>()) {
        auto *edit = qobject_cast<QLineEdit *>(w);
        if (!w->isVisibleTo(window) || !((edit && edit->hasFrame()) || qobject_cast<QPlainTextEdit *>(w)))
            continue;
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        const auto ring = [&](const QRect &around) {
            // a side's pixels, the corners left out
            QHash<QRgb, int> counts;
            for (int x = around.left() + 2; x <= around.right() - 2; ++x)
                ++counts[image.pixel(x, around.top())];
            for (int y = around.top() + 2; y <= around.bottom() - 2; ++y)
                ++counts[image.pixel(around.left(), y)];
            return QColor(std::max_element(counts.cbegin(), counts.cend()).key());
        };
        borders.push_back({w->objectName(), ring(r), ring(r.adjusted(-1, -1, 1, 1))});
    }
    return borders;
}

// borders and other parts of a control that must be seen to find it
constexpr double kBorderRatioNeeded = 3.0;

QString bordersBelowNeeded(const std::vector<Border> &borders)
{
    QStringList low;
    const Border *lowest = nullptr;
    for (const Border &b : borders) {
        const double ratio = ContrastRatio(b.border, b.outside);
        if (!lowest || ratio < ContrastRatio(lowest->border, lowest->outside))
            lowest = &b;
        if (ratio < kBorderRatioNeeded)
            low << QStringLiteral("%1: border %2 on %3 is %4:1")
                       .arg(b.what, b.border.name(), b.outside.name())
                       .arg(ratio, 0, 'f', 2);
    }
    if (lowest)
        qInfo("lowest border: %s, %s on %s, %.2f:1", qPrintable(lowest->what), qPrintable(lowest->border.name()),
              qPrintable(lowest->outside.name()), ContrastRatio(lowest->border, lowest->outside));
    return low.join(QStringLiteral("; "));
}

enum class Dark { No, BeforeStart, AfterStart };

} // namespace

Q_DECLARE_METATYPE(Dark)

class TestContrast : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        m_app = std::make_unique<AppFixture>();
        m_palette = QApplication::palette();
    }
    void cleanupTestCase() { m_app.reset(); }
    void init() { m_switches = std::make_unique<TestSwitches>(); }
    void cleanup()
    {
        m_switches.reset();
        QApplication::setPalette(m_palette);
    }

    void ratio_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        QTest::addRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::addRow("same colour") << QColor(0x30, 0x8c, 0xc6) << QColor(0x30, 0x8c, 0xc6) << 1.0;
        QTest::addRow("red on white") << QColor(Qt::red) << QColor(Qt::white) << 3.998;
        QTest::addRow("white on red: either order") << QColor(Qt::white) << QColor(Qt::red) << 3.998;
        QTest::addRow("grey 767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        QTest::addRow("white on 308cc6") << QColor(Qt::white) << QColor(0x30, 0x8c, 0xc6) << 3.69;
        QTest::addRow("blue on white") << QColor(Qt::blue) << QColor(Qt::white) << 8.59;
    }
    void ratio()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.01, qPrintable(QString::number(ContrastRatio(a, b))));
    }

    void readableOn_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QColor>("background");
        QTest::addRow("red on white goes darker") << QColor(Qt::red) << QColor(Qt::white);
        QTest::addRow("red on dark grey goes lighter") << QColor(Qt::red) << QColor(53, 53, 53);
        QTest::addRow("blue on dark grey") << QColor(Qt::blue) << QColor(53, 53, 53);
        QTest::addRow("highlight under white") << QColor(0x30, 0x8c, 0xc6) << QColor(Qt::white);
        QTest::addRow("grey on mid grey") << QColor(128, 128, 128) << QColor(140, 140, 140);
    }
    void readableOn()
    {
        QFETCH(QColor, colour);
        QFETCH(QColor, background);
        const QColor readable = ReadableOn(colour, background);
        QVERIFY2(ContrastRatio(readable, background) >= 4.5, qPrintable(readable.name()));
        // the design's hue, only as far from it as needed
        if (colour.hslSaturation() > 0)
            QVERIFY2(qAbs(readable.hslHue() - colour.hslHue()) <= 2, qPrintable(readable.name()));
        const int step = readable.lightness() > colour.lightness() ? -1 : 1;
        const QColor nearer = QColor::fromHsl(readable.hslHue(), readable.hslSaturation(), readable.lightness() + step);
        QVERIFY2(ContrastRatio(nearer, background) < 4.5, qPrintable(nearer.name()));
        // already readable: kept
        QCOMPARE(ReadableOn(readable, background), readable);
    }

    void pages_data()
    {
        QTest::addColumn<Dark>("dark");
        QTest::addColumn<int>("page");
        const char *pages[] = {"Pick", "Check", "Your Numbers"};
        for (int page = 0; page < 3; ++page) {
            QTest::addRow("%s, default palette", pages[page]) << Dark::No << page;
            QTest::addRow("%s, dark palette", pages[page]) << Dark::BeforeStart << page;
            QTest::addRow("%s, dark palette after start", pages[page]) << Dark::AfterStart << page;
        }
    }
    void pages()
    {
        QFETCH(Dark, dark);
        QFETCH(int, page);
        if (dark == Dark::BeforeStart)
            QApplication::setPalette(darkPalette());
        TempWorkDir dir;
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        if (dark == Dark::AfterStart) {
            QApplication::setPalette(darkPalette());
            // the change is posted, and the window fits its colours after it
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
        }
        form->PageControl1->setCurrentIndex(page);
        // a check puts "YES" and the short dashes up
        form->NumberEdit(1, 1)->SetText(QStringLiteral("7"));
        form->BonusEdit->SetText(QStringLiteral("7"));
        form->CheckBtn->click();
        const std::vector<Text> texts = textsOf(form.get());
        QVERIFY(texts.size() > 5);
        const QString low = belowNeeded(texts);
        QVERIFY2(low.isEmpty(), qPrintable(low));
        // the edits' and the results' borders, none of them with the focus,
        // and then the page's first edit with it
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
        form->PageControl1->tabBar()->setFocus();
        std::vector<Border> borders = bordersOf(form.get());
        QVERIFY(!borders.empty());
        auto *first = qobject_cast<QLineEdit *>(form->findChild<QWidget *>(borders.front().what));
        QVERIFY(first);
        first->setFocus();
        QVERIFY(first->hasFocus());
        const std::vector<Border> focused = bordersOf(form.get());
        borders.push_back(
            {first->objectName() + QStringLiteral(" with the focus"), focused.front().border, focused.front().outside});
        const QString lowBorders = bordersBelowNeeded(borders);
        QVERIFY2(lowBorders.isEmpty(), qPrintable(lowBorders));
    }

    void aboutBox_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addRow("default palette") << false;
        QTest::addRow("dark palette") << true;
    }
    void aboutBox()
    {
        QFETCH(bool, dark);
        if (dark)
            QApplication::setPalette(darkPalette());
        std::vector<Text> texts;
        SetModalHookForTesting([&](TForm *box) {
            texts = textsOf(box);
            return int(mrOk);
        });
        TForm::CreateAndRun(AboutBox);
        QVERIFY(texts.size() >= 4);
        const QString low = belowNeeded(texts);
        QVERIFY2(low.isEmpty(), qPrintable(low));
    }

private:
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<TestSwitches> m_switches;
    QPalette m_palette;
};

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
