// The main window: layout, commands, groups, checking and picking through its controls.
#include "TestSupport.h"

#include "core/Random.h"
#include "core/TextFile.h"
#include "platform/Fonts.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QXmlStreamReader>

namespace {

// What the stored layout says of one control: its class, its place and
// size in its parent, and whether it is a label that wraps its text.
struct Designed {
    QString name;
    QString kind;
    QRect geometry;
    bool wordWrap = false;
};

// The controls of the main window's stored layout, read as uic reads them
// (the form's own classes; the page control, the pages, the menus and the
// form itself are Qt's and placed by the window).
QList<Designed> designedControls()
{
    QList<Designed> controls;
    QFile file(QStringLiteral(QUILLORA_SOURCE_DIR "/src/app/MainUnit.ui"));
    if (!file.open(QIODevice::ReadOnly))
        return controls;
    QXmlStreamReader xml(&file);
    QList<qsizetype> open; // the index in controls of each open <widget>, -1 for one not kept
    QString property;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const auto name = xml.name();
            if (name == u"widget") {
                const QString kind = xml.attributes().value(QLatin1String("class")).toString();
                const bool kept = kind.startsWith(u'T');
                if (kept)
                    controls.append({xml.attributes().value(QLatin1String("name")).toString(), kind, {}, false});
                open.append(kept ? controls.size() - 1 : -1);
            } else if (name == u"property") {
                property = xml.attributes().value(QLatin1String("name")).toString();
            } else if (!open.isEmpty() && open.last() >= 0) {
                Designed &control = controls[open.last()];
                QRect &r = control.geometry;
                if (property == u"geometry" && name == u"x")
                    r.moveLeft(xml.readElementText().toInt());
                else if (property == u"geometry" && name == u"y")
                    r.moveTop(xml.readElementText().toInt());
                else if (property == u"geometry" && name == u"width")
                    r.setWidth(xml.readElementText().toInt());
                else if (property == u"geometry" && name == u"height")
                    r.setHeight(xml.readElementText().toInt());
                else if (property == u"wordWrap" && name == u"bool")
                    control.wordWrap = xml.readElementText() == u"true";
            }
        } else if (xml.isEndElement()) {
            if (xml.name() == u"widget" && !open.isEmpty())
                open.removeLast();
            else if (xml.name() == u"property")
                property.clear();
        }
    }
    return xml.hasError() ? QList<Designed>() : controls;
}

// The texts the user reads, as they must stand (the stored layout's, or
// what the program puts in their place).
struct ShownText {
    const char *name;
    const char *text;
};

// clang-format off
const ShownText kTexts[] = {
    {"Label28", "Press the button below to pick your lottey numbers"},
    {"SpeedButton1", "&Make me a winner!!"},
    {"Label17", "Max Lotto Number: "},
    {"MaxLottoEdit", "20"},
    {"Label1", "This weeks lottery numbers"},
    {"L1", "00"},
    {"L2", "00"},
    {"L3", "00"},
    {"L6", "00"},
    {"Label14", "Bonus number"},
    {"BonusEdit", "00"},
    {"CheckBtn", "Check Numbers"},
    {"Label3", "Results listed"},
    {"ResultsMemo", ""},
    {"Label13", "Bonus No'"},
    {"Label1Name", "Group 1"},
    {"Group1Label", "----------------"},
    {"Bonus1Label", "-------------"},
    {"Label4Name", "Group 4"},
    {"Group8Label", "----------------"},
    {"Bonus10Label", "-------------"},
    {"Label16",
     "On entering your lottery numbers, please make sure you use the same format in each location, ie:- '05' or '5' in 'Your Numbers' & Check Lotto Numbers sections."},
    {"Label15", "Enter your lottery numbers here, you only need to enter them once.  They are saved on exit automatically"},
    {"Label18", "Name"},
    {"Label27", "Name"},
    {"No1_Name", "Name Here"},
    {"No10_Name", "Name Here"},
    {"No1_1", ""},
    {"No3_4", ""},
    {"No10_6", ""},
};
// clang-format on

// the captions as shown: an access key's "&" is not
QStringList menuTexts(const QList<QAction *> &actions)
{
    QStringList texts;
    for (QAction *a : actions)
        texts << (a->isSeparator() ? QStringLiteral("-") : QString(a->text()).remove(u'&'));
    return texts;
}

// The menus shown while it is there, and a way to let what was started run.
class MenuShows : public QObject {
public:
    MenuShows() { qApp->installEventFilter(this); }
    ~MenuShows() override { qApp->removeEventFilter(this); }
    QStringList menus;

    // true once two calls, each queued by the one before, have run
    bool settle()
    {
        int rounds = 0;
        QMetaObject::invokeMethod(
            this,
            [this, &rounds] {
                ++rounds;
                QMetaObject::invokeMethod(
                    this, [&rounds] { ++rounds; }, Qt::QueuedConnection);
            },
            Qt::QueuedConnection);
        return QTest::qWaitFor([&rounds] { return rounds == 2; });
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMenu *>(watched))
            menus << watched->objectName();
        return false;
    }
};

} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_app = std::make_unique<AppFixture>(); }
    void cleanupTestCase() { m_app.reset(); }
    void init() { m_shown = std::make_unique<ShownMainWindow>(*m_app); }
    void cleanup() { m_shown.reset(); }

    // Every control where the stored layout puts it: a label that does not
    // wrap takes its text's size, and the page's background shape fills it.
    void layout_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<bool>("wordWrap");
        const QList<Designed> controls = designedControls();
        QVERIFY2(controls.size() > 100, "MainUnit.ui could not be read");
        for (const Designed &c : controls)
            QTest::addRow("%s", qPrintable(c.name)) << c.kind << c.geometry << c.wordWrap;
    }
    void layout()
    {
        QFETCH(QString, kind);
        QFETCH(QRect, geometry);
        QFETCH(bool, wordWrap);
        QWidget *w = m_shown->form->findChild<QWidget *>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(w);
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
        if (qobject_cast<TShape *>(w)) {
            QCOMPARE(w->geometry(), w->parentWidget()->rect());
            return;
        }
        // the menu bar across the top, as high as its items
        if (qobject_cast<QMenuBar *>(w)) {
            QCOMPARE(w->geometry(), QRect(0, 0, geometry.width(), w->sizeHint().height()));
            return;
        }
        QCOMPARE(w->pos(), geometry.topLeft());
        if (qobject_cast<TLabel *>(w) && !wordWrap)
            QCOMPARE(w->size(), w->sizeHint());
        else
            QCOMPARE(w->size(), geometry.size());
    }

    void texts_data()
    {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kTexts)); ++i)
            QTest::addRow("%s", kTexts[i].name) << i;
    }
    void texts()
    {
        QFETCH(int, row);
        const ShownText &t = kTexts[row];
        QWidget *w = m_shown->form->findChild<QWidget *>(QString::fromLatin1(t.name));
        QVERIFY(w);
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *edit = qobject_cast<QLineEdit *>(w))
            text = edit->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        else if (auto *memo = qobject_cast<TMemo *>(w))
            text = memo->Text();
        QCOMPARE(text, QString::fromUtf8(t.text));
    }

    void window()
    {
        QCOMPARE(m_shown->form->windowTitle(), QStringLiteral("Quillora"));
        QCOMPARE(m_shown->form->objectName(), QStringLiteral("MainForm"));
        // the test screen (800 x 600) is too narrow for the designed place:
        // the window moves left just enough, and no higher
        const QRect area = m_shown->form->screen()->availableGeometry();
        const QRect frame = m_shown->form->frameGeometry();
        QVERIFY(271 + frame.width() > area.right() + 1 && 169 + frame.height() <= area.bottom() + 1);
        QCOMPARE(frame.topLeft(), QPoint(area.right() + 1 - frame.width(), 169));
        QCOMPARE(m_shown->form->PageControl1->size(), QSize(538, 437));
        QCOMPARE(m_shown->form->PageControl1->y(), m_shown->form->MainMenu1->height());
        QCOMPARE(m_shown->form->minimumSize(), m_shown->form->maximumSize());
        QVERIFY(!(m_shown->form->windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(m_shown->form->windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(m_shown->form->PageControl1->count(), 3);
        QCOMPARE(m_shown->form->PageControl1->tabText(0), QStringLiteral("Pick Lotto Numbers"));
        QCOMPARE(m_shown->form->PageControl1->tabText(1), QStringLiteral("Check Lotto Numbers"));
        QCOMPARE(m_shown->form->PageControl1->tabText(2), QStringLiteral("Your Numbers"));
        QCOMPARE(m_shown->form->PageControl1->currentWidget(), m_shown->form->TabSheet3);
        QCOMPARE(m_shown->form->GroupBox1->title(), QStringLiteral(" Total correct per group "));
        QCOMPARE(m_shown->form->SpeedButton1->toolTip(), QStringLiteral("Click here to start the selection"));
        QCOMPARE(m_shown->form->CheckBtn->toolTip(), QStringLiteral("Click to check your numbers"));
        QCOMPARE(m_shown->form->SpeedButton1->focusPolicy(), Qt::NoFocus);
        QVERIFY(m_shown->form->SpeedButton1->isEnabled());
    }

    void fonts()
    {
        QCOMPARE(m_shown->form->Label28->font().pixelSize(), 11);
        QVERIFY(m_shown->form->Label1->font().bold() && m_shown->form->Label1->font().underline());
        QVERIFY(m_shown->form->Group3Label->font().bold());
        QVERIFY(!m_shown->form->Label3Name->font().bold());
        QCOMPARE(m_shown->form->Label17->font().pixelSize(), 16);
        // its own family, Arial, named by the face it is drawn in here
        QVERIFY(m_shown->form->Label17->font().resolveMask() & QFont::FamiliesResolved);
        QCOMPARE(m_shown->form->Label17->font().family(), InstalledFace(QStringLiteral("Arial")));
        QCOMPARE(m_shown->form->MaxLottoEdit->font().pixelSize(), 16);
        // plainly red, as dark as it takes to be read (tst_contrast)
        for (const QColor red : {m_shown->form->BonusEdit->palette().color(QPalette::Text),
                                 m_shown->form->Bonus4Label->palette().color(QPalette::WindowText)}) {
            QCOMPARE(red.hslHue(), 0);
            QCOMPARE(red.hslSaturation(), 255);
        }
        QCOMPARE(m_shown->form->Label28->palette().color(QPalette::WindowText), QColor(Qt::white));
    }

    // A desktop theme with fonts of its own (a big serif for the application
    // and for every kind of control, set before the window is made or after
    // it is shown) changes no control's font, so no text is clipped.
    void fontsUnderAThemesOwn_data()
    {
        QTest::addColumn<bool>("afterShow");
        QTest::addRow("theme font before the window") << false;
        QTest::addRow("theme font after it is shown") << true;
    }
    void fontsUnderAThemesOwn()
    {
        QFETCH(bool, afterShow);
        const auto fontsOf = [](TMainForm *form) {
            QMap<QString, QString> fonts;
            QList<QWidget *> widgets = form->findChildren<QWidget *>();
            widgets.prepend(form);
            for (QWidget *w : widgets)
                if (!w->objectName().isEmpty())
                    fonts.insert(w->objectName(),
                                 QFontInfo(w->font()).family() + QStringLiteral(" %1px w%2 i%3 u%4")
                                                                     .arg(QFontInfo(w->font()).pixelSize())
                                                                     .arg(w->font().weight())
                                                                     .arg(w->font().italic())
                                                                     .arg(w->font().underline()));
            return fonts;
        };
        const QMap<QString, QString> designed = fontsOf(m_shown->form.get());
        QVERIFY(designed.value(QStringLiteral("CheckBtn")).contains(QStringLiteral(" 11px w400 i0 u0")));

        const QFont before = QApplication::font();
        QFont big(QStringLiteral("DejaVu Serif"));
        big.setPixelSize(19);
        big.setItalic(true);
        const auto theme = [&big] {
            QApplication::setFont(big);
            for (const char *kind : {"QPushButton", "QToolButton", "QAbstractButton", "QLabel", "QLineEdit",
                                     "QPlainTextEdit", "QTabBar", "QGroupBox", "QMenuBar", "QMenu", "QFrame"})
                QApplication::setFont(big, kind);
        };
        if (!afterShow)
            theme();
        m_shown = std::make_unique<ShownMainWindow>(*m_app);
        if (afterShow)
            theme();
        QCoreApplication::processEvents();
        const QMap<QString, QString> themed = fontsOf(m_shown->form.get());
        QApplication::setFont(before);
        for (auto it = designed.cbegin(); it != designed.cend(); ++it)
            QVERIFY2(themed.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ") + themed.value(it.key()) +
                                QStringLiteral(", designed ") + it.value()));
        for (TLabel *label : m_shown->form->findChildren<TLabel *>())
            if (!label->wordWrap())
                QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                         qPrintable(label->objectName()));
    }

    void fontsNameInstalledFaces()
    {
        // a family that is not installed costs Qt a search of every face for
        // each size and weight before it takes the substitute
        const QStringList installed = QFontDatabase::families();
        QList<QWidget *> widgets = m_shown->form->findChildren<QWidget *>();
        widgets.prepend(m_shown->form.get());
        for (const QWidget *w : widgets)
            QVERIFY2(installed.contains(w->font().family()),
                     qPrintable(w->objectName() + QStringLiteral(": ") + w->font().family()));
    }

    void builtWindowIsPolishedWhenShown()
    {
        // built and not shown (the splash screen's time): nothing polished
        // or measured yet, whatever the event loop does meanwhile
        m_shown->form.reset();
        m_shown->form.reset(makeMainForm());
        QCoreApplication::sendPostedEvents();
        QVERIFY(!m_shown->form->testAttribute(Qt::WA_WState_Polished));
        QVERIFY(!m_shown->form->Group1Label->testAttribute(Qt::WA_WState_Polished));
        m_shown->form->show();
        QVERIFY(m_shown->form->Group1Label->testAttribute(Qt::WA_WState_Polished));
        QCOMPARE(m_shown->form->Group1Label->size(), m_shown->form->Group1Label->sizeHint());
        QCOMPARE(m_shown->form->Label13->size(), m_shown->form->Label13->sizeHint());
    }

    void totalsBoxCaptionOnItsFrameLine()
    {
        TGroupBox *box = m_shown->form->GroupBox1;
        const QImage image = box->grab().toImage();
        const QRgb line = box->palette().color(QPalette::Mid).rgb();
        const QRgb ground = image.pixel(100, 100);
        QVERIFY(ground != line);
        // the frame: 6 pixels down, left and right edges, bottom
        QCOMPARE(image.pixel(3, 6), line);
        QCOMPARE(image.pixel(box->width() - 3, 6), line);
        QCOMPARE(image.pixel(0, 100), line);
        QCOMPARE(image.pixel(box->width() - 1, 100), line);
        QCOMPARE(image.pixel(100, box->height() - 1), line);
        QCOMPARE(image.pixel(3, 3), ground);
        // broken from 7 pixels in for the caption, whose text crosses it
        QCOMPARE(image.pixel(8, 6), ground);
        bool textOnLine = false;
        for (int x = 10; x < 100; ++x)
            textOnLine |= image.pixel(x, 6) != ground && image.pixel(x, 6) != line;
        QVERIFY(textOnLine);
    }

    void tabOrder()
    {
        QStringList expected{"L1", "L2", "L3", "L4", "L5", "L6", "BonusEdit", "ResultsMemo", "CheckBtn"};
        for (int k = 1; k <= 10; ++k) {
            QStringList numbers;
            for (int p = 1; p <= 6; ++p)
                numbers << QStringLiteral("No%1_%2").arg(k).arg(p);
            const QString name = QStringLiteral("No%1_Name").arg(k);
            expected << (k <= 2 ? numbers << name : QStringList{name} << numbers);
        }
        QStringList chain;
        QWidget *w = m_shown->form->L1;
        do {
            if (expected.contains(w->objectName()))
                chain << w->objectName();
            w = w->nextInFocusChain();
        } while (w != m_shown->form->L1);
        QCOMPARE(chain, expected);
    }

    // Tab and Shift+Tab as a keyboard user presses them: the results box is
    // one stop, not a trap that takes the Tab as a character
    void checkPageTabKeys()
    {
        m_shown->form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_shown->form.get()));
        m_shown->form->PageControl1->setCurrentIndex(1);
        m_shown->form->ResultsMemo->SetText(QStringLiteral("kept"));
        const QList<QWidget *> order{m_shown->form->L1,        m_shown->form->L2,          m_shown->form->L3,
                                     m_shown->form->L4,        m_shown->form->L5,          m_shown->form->L6,
                                     m_shown->form->BonusEdit, m_shown->form->ResultsMemo, m_shown->form->CheckBtn};
        order.first()->setFocus();
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(m_shown->form->focusWidget(), Qt::Key_Tab);
            QCOMPARE(m_shown->form->focusWidget(), order[i]);
        }
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(m_shown->form->focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(m_shown->form->focusWidget(), order[i]);
        }
        QCOMPARE(m_shown->form->ResultsMemo->Text(), QStringLiteral("kept"));
        // typing still goes in
        m_shown->form->ResultsMemo->setFocus();
        m_shown->form->ResultsMemo->moveCursor(QTextCursor::End);
        QTest::keyClicks(m_shown->form->ResultsMemo, QStringLiteral(" too"));
        QCOMPARE(m_shown->form->ResultsMemo->Text(), QStringLiteral("kept too"));
    }

    void menu()
    {
        QCOMPARE(menuTexts(m_shown->form->MainMenu1->actions()), (QStringList{"File", "About", "Exit"}));
        // no access keys anywhere in it (the edits' context menus have theirs)
        QCOMPARE(m_shown->form->File1->title(), QStringLiteral("File"));
        QCOMPARE(m_shown->form->About1->title(), QStringLiteral("About"));
        QList<QAction *> inMenu = m_shown->form->MainMenu1->actions();
        for (qsizetype i = 0; i < inMenu.size(); ++i) {
            QVERIFY2(!inMenu[i]->text().contains(u'&'), qPrintable(inMenu[i]->text()));
            if (QMenu *sub = inMenu[i]->menu())
                inMenu += sub->actions();
        }
        QCOMPARE(inMenu.size(), 8);
        QCOMPARE(menuTexts(m_shown->form->File1->actions()),
                 (QStringList{"Check Numbers", "Pick Numbers", "-", "Exit"}));
        QCOMPARE(menuTexts(m_shown->form->About1->actions()), (QStringList{"About Program"}));
        QVERIFY(!m_shown->form->Exit1->menu());
    }

    // Enter and Escape in the main window: Enter in an edit presses no button
    // (the window has no default one, and a button that had the focus does
    // not become it), Enter on the focused button presses it as Space does,
    // and Escape does not close the window
    void enterAndEscapeInTheMainWindow_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<bool>("checks");
        for (const char *control : {"L3", "BonusEdit"}) {
            QTest::addRow("Enter in %s", control) << control << QKeyCombination(Qt::Key_Return) << false;
            QTest::addRow("Escape in %s", control) << control << QKeyCombination(Qt::Key_Escape) << false;
        }
        QTest::addRow("keypad Enter in L3") << "L3" << QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter) << false;
        QTest::addRow("Enter in CheckBtn") << "CheckBtn" << QKeyCombination(Qt::Key_Return) << true;
        QTest::addRow("keypad Enter in CheckBtn")
            << "CheckBtn" << QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter) << true;
        QTest::addRow("Space in CheckBtn") << "CheckBtn" << QKeyCombination(Qt::Key_Space) << true;
        QTest::addRow("Escape in CheckBtn") << "CheckBtn" << QKeyCombination(Qt::Key_Escape) << false;
        QTest::addRow("Ctrl+Enter in CheckBtn")
            << "CheckBtn" << QKeyCombination(Qt::ControlModifier, Qt::Key_Return) << false;
    }
    void enterAndEscapeInTheMainWindow()
    {
        QFETCH(QString, control);
        QFETCH(QKeyCombination, key);
        QFETCH(bool, checks);
        TMainForm *form = m_shown->form.get();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        form->PageControl1->setCurrentIndex(1);
        const QStringList draw{"1", "2", "3", "4", "5", "6"};
        for (int i = 1; i <= 6; ++i)
            form->DrawEdit(i)->SetText(draw[i - 1]);
        form->ResultsMemo->SetText(QStringLiteral("kept"));
        auto *target = form->findChild<QWidget *>(control);
        QVERIFY(target);
        // the button had the focus just before: it is no default for the edits
        form->CheckBtn->setFocus();
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, key.key(), key.keyboardModifiers());
        QCoreApplication::processEvents();
        // a check empties the results (no group holds a number)
        QCOMPARE(form->ResultsMemo->Text(), checks ? QString() : QStringLiteral("kept"));
        QVERIFY(form->isVisible());
        QCOMPARE(m_app->messages.size(), size_t(0));
    }

    // F10 opens the menu bar; Alt with a letter opens no menu (there are no
    // access keys) and types nothing
    void menuKeys_data()
    {
        QTest::addColumn<QKeyCombination>("key");
        QTest::addColumn<QString>("menu");
        QTest::addRow("F10") << QKeyCombination(Qt::Key_F10) << "File1";
        QTest::addRow("Alt+F") << QKeyCombination(Qt::AltModifier, Qt::Key_F) << "";
        QTest::addRow("Alt+A") << QKeyCombination(Qt::AltModifier, Qt::Key_A) << "";
    }
    void menuKeys()
    {
        QFETCH(QKeyCombination, key);
        QFETCH(QString, menu);
        m_shown->form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_shown->form.get()));
        m_shown->form->PageControl1->setCurrentIndex(1);
        m_shown->form->L3->setFocus();
        MenuShows shows;
        QTest::keyClick(m_shown->form->L3, key.key(), key.keyboardModifiers());
        QCOMPARE(m_shown->form->L3->text(), QStringLiteral("00"));
        if (menu.isEmpty()) {
            // whatever the key set going has run by the second of two calls
            // queued after it; no menu was shown, not even for an instant
            QVERIFY(shows.settle());
            QCOMPARE(shows.menus, QStringList());
            for (QMenu *m : m_shown->form->findChildren<QMenu *>())
                QVERIFY2(!m->isVisible(), qPrintable(m->objectName()));
            QCOMPARE(m_shown->form->MainMenu1->activeAction(), nullptr);
            QCOMPARE(m_shown->form->focusWidget(), m_shown->form->L3);
            return;
        }
        auto *opened = m_shown->form->findChild<QMenu *>(menu);
        QTRY_VERIFY(opened->isVisible());
        QCOMPARE(m_shown->form->MainMenu1->activeAction(), opened->menuAction());
        // Escape folds the menu, a second one leaves the menu bar for where the focus was
        QTest::keyClick(opened, Qt::Key_Escape);
        QTRY_VERIFY(!opened->isVisible());
        QTest::keyClick(m_shown->form->MainMenu1, Qt::Key_Escape);
        QTRY_COMPARE(m_shown->form->focusWidget(), m_shown->form->L3);
    }

    // The menu bar's Exit from the keyboard alone ends the program as a click
    // on it does, with the File menu open on the way or folded
    void menuBarExitByKeys_data()
    {
        QTest::addColumn<QList<Qt::Key>>("keys");
        QTest::addRow("F10, Right, Right, Enter") << QList{Qt::Key_F10, Qt::Key_Right, Qt::Key_Right, Qt::Key_Return};
        QTest::addRow("F10, Escape, Right, Right, Enter")
            << QList{Qt::Key_F10, Qt::Key_Escape, Qt::Key_Right, Qt::Key_Right, Qt::Key_Return};
        QTest::addRow("F10, Left, Enter") << QList{Qt::Key_F10, Qt::Key_Left, Qt::Key_Return};
    }
    void menuBarExitByKeys()
    {
        QFETCH(QList<Qt::Key>, keys);
        m_shown->form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_shown->form.get()));
        m_shown->form->NameEdit(4)->SetText(QStringLiteral("Dora"));
        for (const Qt::Key key : keys) {
            // the key goes where the keyboard is: an open menu, or else the window's focus
            QWidget *to =
                QApplication::activePopupWidget() ? QApplication::activePopupWidget() : QApplication::focusWidget();
            QVERIFY(to);
            QTest::keyClick(to, key);
            QTest::qWait(20);
        }
        QTRY_VERIFY(!m_shown->form->isVisible());
        QFile file(QStringLiteral("Numbers.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\r\nName4=Dora\r\n"));
    }

    void exitCommandsCloseThroughTheCloseEvent_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addRow("menu bar Exit") << "Exit1";
        QTest::addRow("File Exit") << "Exit2";
    }
    void exitCommandsCloseThroughTheCloseEvent()
    {
        QFETCH(QString, action);
        m_shown->form->NameEdit(4)->SetText(QStringLiteral("Dora"));
        m_shown->form->findChild<QAction *>(action)->trigger();
        QVERIFY(!m_shown->form->isVisible());
        QFile file(QStringLiteral("Numbers.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("\r\nName4=Dora\r\n"));
    }

    // The program's reference to its main window goes with the window: the
    // application frees it at the program's end; freeing another window
    // leaves the reference alone.
    void mainFormReferenceGoesWithTheWindow()
    {
        QCOMPARE(MainForm, m_shown->form.get());
        delete new TMainForm(nullptr);
        QCOMPARE(MainForm, m_shown->form.get());

        TApplication application;
        application.CreateForm(MainForm);
        QVERIFY(MainForm && MainForm != m_shown->form.get());
        application.FreeMainForm();
        // (not QCOMPARE: it would print the freed window's name)
        QVERIFY2(!MainForm, "the reference still names the freed window");
    }

    void typingLimit()
    {
        TEdit *limited = m_shown->form->NameEdit(1);
        limited->SetText(QString());
        QTest::keyClicks(limited, QStringLiteral("ABCDEFGHIJK"));
        QCOMPARE(limited->Text(), QStringLiteral("ABCDEFGHIJ"));

        limited->SetText(QStringLiteral("Abc"));
        limited->setCursorPosition(1);
        QGuiApplication::clipboard()->setText(QStringLiteral("123456789"));
        limited->paste();
        QCOMPARE(limited->Text(), QStringLiteral("A1234567bc"));

        // a long name from the file is kept; it may shrink but not grow
        limited->SetText(QStringLiteral("Twelve chars"));
        QCOMPARE(limited->Text(), QStringLiteral("Twelve chars"));
        limited->end(false);
        QTest::keyClicks(limited, QStringLiteral("x"));
        QCOMPARE(limited->Text(), QStringLiteral("Twelve chars"));
        QTest::keyClick(limited, Qt::Key_Backspace);
        QCOMPARE(limited->Text(), QStringLiteral("Twelve char"));

        TEdit *longer = m_shown->form->NameEdit(6);
        longer->SetText(QString());
        QTest::keyClicks(longer, QStringLiteral("A name of many letters"));
        QCOMPARE(longer->Text(), QStringLiteral("A name of many letters"));
        QTest::keyClicks(m_shown->form->NumberEdit(1, 1), QStringLiteral("12345678901234"));
        QCOMPARE(m_shown->form->NumberEdit(1, 1)->Text(), QStringLiteral("12345678901234"));
    }

    // Every other edit stops where a value of the file must end, so that
    // the program never writes a file it would refuse to read.
    void everyEditStopsAtTheValueLimit_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addRow("name of group 6") << "No6_Name";
        QTest::addRow("name of group 10") << "No10_Name";
        QTest::addRow("a number") << "No3_4";
        QTest::addRow("the highest number") << "MaxLottoEdit";
        QTest::addRow("a drawn number") << "L1";
    }
    void everyEditStopsAtTheValueLimit()
    {
        QFETCH(QString, edit);
        TEdit *e = m_shown->form->findChild<TEdit *>(edit);
        QVERIFY(e);
        const int limit = kMaxValueLength;
        e->SetText(QString());
        QGuiApplication::clipboard()->setText(QString(limit + 500, u'p'));
        e->paste();
        QCOMPARE(e->Text().size(), qsizetype(limit));
        QTest::keyClicks(e, QStringLiteral("x"));
        QCOMPARE(e->Text(), QString(limit, u'p'));
        // a paste into the middle of a text near the limit takes what fits
        e->SetText(QString(limit - 3, u'a'));
        e->setCursorPosition(1);
        QGuiApplication::clipboard()->setText(QStringLiteral("12345"));
        e->paste();
        QCOMPARE(e->Text(), u'a' + QStringLiteral("123") + QString(limit - 4, u'a'));
        // what the program puts in stays whole
        e->SetText(QString(limit + 10, u'q'));
        QCOMPARE(e->Text().size(), qsizetype(limit + 10));
    }

    // The limits count characters as a person does: a character outside the
    // Basic Multilingual Plane (two UTF-16 units) counts once, and what is
    // cut is never cut between its two halves.
    void typingLimitCountsCharacters_data()
    {
        const QString e = QStringLiteral("\U0001F600");          // D83D DE00
        const QString sameFirst = QStringLiteral("\U0001F603");  // D83D DE03
        const QString sameSecond = QStringLiteral("\U0001FA00"); // D83E DE00
        const int limit = kMaxValueLength;
        QTest::addColumn<int>("group"); // 1: a name of ten; 6: the value limit
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("from"); // the selection replaced (to the end when -1), or the caret when empty
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("typed"); // else pasted
        QTest::addColumn<QString>("added");
        QTest::addColumn<QString>("expected");
        QTest::addRow("eleven emoji pasted into a name of ten")
            << 1 << QString() << 0 << 0 << false << e.repeated(11) << e.repeated(10);
        QTest::addRow("an emoji typed after nine letters")
            << 1 << "ABCDEFGHI" << 9 << 0 << true << e << "ABCDEFGHI" + e;
        QTest::addRow("an emoji typed after ten letters") << 1 << "ABCDEFGHIJ" << 10 << 0 << true << e << "ABCDEFGHIJ";
        QTest::addRow("a paste cut before an emoji that does not fit")
            << 1 << "ABCDEFGH" << 8 << 0 << false << "x" + e + "y"
            << "ABCDEFGHx" + e;
        QTest::addRow("a paste cut after an emoji that fits") << 1 << "ABCDEFG" << 7 << 0 << false << e + e + "xy"
                                                              << "ABCDEFG" + e + e + "x";
        // the change is found between the texts' common start and end: never
        // within a character
        QTest::addRow("an emoji for one of the same first half and more")
            << 1 << "ABCDEFGH" + e << 8 << 2 << false << sameFirst + "xy"
            << "ABCDEFGH" + sameFirst + "x";
        QTest::addRow("an emoji for more and one of the same second half")
            << 1 << "ABCDEFGH" + e << 8 << 2 << false << "xy" + sameSecond << "ABCDEFGHxy";
        QTest::addRow("an emoji for two letters, at the limit") << 1 << "ABCDEFGHI" + e << 9 << 2 << false << "xy"
                                                                << "ABCDEFGHIx";
        QTest::addRow("one emoji more than the value limit pasted")
            << 6 << QString() << 0 << 0 << false << e.repeated(limit + 1) << e.repeated(limit);
        QTest::addRow("two emoji pasted one character short of the value limit")
            << 6 << QString(limit - 1, u'a') << limit - 1 << 0 << false << e + e << QString(limit - 1, u'a') + e;
        QTest::addRow("an emoji typed one character short of the value limit")
            << 6 << e.repeated(limit - 1) << 2 * (limit - 1) << 0 << true << e << e.repeated(limit);
    }
    void typingLimitCountsCharacters()
    {
        QFETCH(int, group);
        QFETCH(QString, start);
        QFETCH(int, from);
        QFETCH(int, length);
        QFETCH(bool, typed);
        QFETCH(QString, added);
        QFETCH(QString, expected);
        TEdit *edit = m_shown->form->NameEdit(group);
        edit->SetText(start);
        if (length > 0)
            edit->setSelection(from, length);
        else
            edit->setCursorPosition(from);
        if (typed) {
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, added, Qt::NoModifier);
        } else {
            QGuiApplication::clipboard()->setText(added);
            edit->paste();
        }
        QCOMPARE(edit->Text(), expected);
        // and what the file gets loads again
        QVERIFY(m_shown->form->close());
        QCOMPARE(ReadNumbersFile(QStringLiteral("Numbers.txt")).names[size_t(group - 1)], expected);
    }

    // A pasted line break went into the file and split the value over two
    // lines; a NUL ended the file there at the next start.
    void pasteEndsAtLineBreak_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::addRow("CR LF") << 6 << "Ann\r\nLottoNumber=5"
                               << "Ann";
        QTest::addRow("LF at the end") << 7 << "Bob\n"
                                       << "Bob";
        QTest::addRow("lone CR") << 8 << "Cy\rDi"
                                 << "Cy";
        QTest::addRow("NUL") << 9 << QStringLiteral("Ed") + QChar(0) + "Fay"
                             << "Ed";
        QTest::addRow("with the limit") << 1 << "ABCDEFGHIJKL\nM"
                                        << "ABCDEFGHIJ";
        QTest::addRow("break first") << 10 << "\nGus"
                                     << "";
    }
    void pasteEndsAtLineBreak()
    {
        QFETCH(int, group);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        TEdit *edit = m_shown->form->NameEdit(group);
        edit->SetText(QString());
        QGuiApplication::clipboard()->setText(pasted);
        edit->paste();
        QCOMPARE(edit->Text(), shown);

        QVERIFY(m_shown->form->close());
        QFile file(QStringLiteral("Numbers.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        QCOMPARE(saved.count('\n'), 72);
        QCOMPARE(saved.count('\r'), 72);
        QVERIFY(saved.endsWith("\r\nLottoNumber=0"));
    }

    void pageChangeRefreshesNames()
    {
        m_shown->form->NameEdit(1)->SetText(QStringLiteral("Ann"));
        m_shown->form->NameEdit(7)->SetText(QString());
        QCOMPARE(m_shown->form->NameLabel(1)->Caption(), QStringLiteral("Group 1"));
        m_shown->form->PageControl1->setCurrentIndex(1);
        QCOMPARE(m_shown->form->NameLabel(1)->Caption(), QStringLiteral("Ann"));
        QCOMPARE(m_shown->form->NameLabel(7)->Caption(), QString());
        QCOMPARE(m_shown->form->NameLabel(2)->Caption(), QStringLiteral("Name Here"));
        QCOMPARE(MainFormProbe::groupNames(*m_shown->form)[0], QStringLiteral("Ann"));
    }

    void errorInHandlerIsShownAndProgramGoesOn()
    {
        MainFormProbe::maxNumber(*m_shown->form) = 33;
        m_shown->form->MaxLottoEdit->SetText(QStringLiteral("abc"));
        m_shown->form->SpeedButton1->click();
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("'abc' is not a valid integer value."));
        QCOMPARE(m_app->messages[0].caption, QStringLiteral("Quillora"));
        QCOMPARE(m_app->messages[0].flags, unsigned(MB_OK | MB_ICONSTOP));
        QCOMPARE(MainFormProbe::maxNumber(*m_shown->form), 33);
        QVERIFY(!m_shown->form->RunTimer->Enabled());
        // still working
        m_shown->form->CheckBtn->click();
        QCOMPARE(m_shown->form->TotalLabel(1)->Caption(), QStringLiteral("----------"));
    }

    // --- checking

    void checkWorkedExample()
    {
        const QStringList stored{"05", "12", "19", "23", "31", "40"};
        for (int p = 1; p <= 6; ++p)
            m_shown->form->NumberEdit(1, p)->SetText(stored[p - 1]);
        const QStringList drawn{"12", "5", "40", "07", "19", "33"};
        for (int i = 1; i <= 6; ++i)
            m_shown->form->DrawEdit(i)->SetText(drawn[i - 1]);
        m_shown->form->BonusEdit->SetText(QStringLiteral("31"));
        m_shown->form->CheckBtn->click();
        const QString expected = QStringLiteral("Name Here's Number 2 has matched\r\n"
                                                "Name Here's Number 3 has matched\r\n"
                                                "Name Here's Number 6 has matched\r\n"
                                                "Name Here has a BONUS number\r\n");
        QCOMPARE(m_shown->form->ResultsMemo->Text(), expected);
        QCOMPARE(m_shown->form->ResultsMemo->textCursor().position(), m_shown->form->ResultsMemo->toPlainText().size());
        QCOMPARE(MainFormProbe::matchCounts(*m_shown->form)[0], 3);
        QCOMPARE(m_shown->form->BonusLabel(1)->Caption(), QStringLiteral("YES"));
        QCOMPARE(m_shown->form->TotalLabel(1)->Caption(), QStringLiteral("3"));
        for (int k = 2; k <= 10; ++k) {
            QCOMPARE(m_shown->form->BonusLabel(k)->Caption(), QStringLiteral("----------"));
            QCOMPARE(m_shown->form->TotalLabel(k)->Caption(), QStringLiteral("----------"));
        }
        // a second check gives the same, not twice as much; typed text goes too
        m_shown->form->ResultsMemo->InsertAtCaret(QStringLiteral("typed by the user"));
        m_shown->form->CheckBtn->click();
        QCOMPARE(m_shown->form->ResultsMemo->Text(), expected);
    }

    void checkAcrossGroups()
    {
        // every group's numbers empty: with an empty drawn number and bonus, six lines and a bonus each
        m_shown->form->NameEdit(3)->SetText(QString());
        m_shown->form->NameEdit(5)->SetText(QStringLiteral("Eve"));
        m_shown->form->DrawEdit(4)->SetText(QString());
        m_shown->form->BonusEdit->SetText(QString());
        m_shown->form->CheckBtn->click();
        const QStringList lines = m_shown->form->ResultsMemo->Text().split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 10 * 7 + 1);
        QCOMPARE(lines.last(), QString());
        QCOMPARE(lines[14], QStringLiteral("'s Number 1 has matched"));
        QCOMPARE(lines[20], QStringLiteral(" has a BONUS number"));
        QCOMPARE(lines[28], QStringLiteral("Eve's Number 1 has matched"));
        for (int k = 1; k <= 10; ++k) {
            QCOMPARE(MainFormProbe::matchCounts(*m_shown->form)[size_t(k - 1)], 6);
            QCOMPARE(m_shown->form->TotalLabel(k)->Caption(), QStringLiteral("6"));
            QCOMPARE(m_shown->form->BonusLabel(k)->Caption(), QStringLiteral("YES"));
        }
    }

    void totals_data()
    {
        QTest::addColumn<int>("matches");
        QTest::addColumn<QString>("caption");
        QTest::addRow("none") << 0 << "----------";
        for (int n = 1; n <= 6; ++n)
            QTest::addRow("%d", n) << n << QString::number(n);
    }
    void totals()
    {
        QFETCH(int, matches);
        QFETCH(QString, caption);
        for (int p = 1; p <= 6; ++p)
            m_shown->form->NumberEdit(8, p)->SetText(p <= matches ? QStringLiteral("%1").arg(p)
                                                                  : QStringLiteral("x%1").arg(p));
        for (int i = 1; i <= 6; ++i)
            m_shown->form->DrawEdit(i)->SetText(QString::number(i));
        m_shown->form->BonusEdit->SetText(QStringLiteral("none"));
        QCOMPARE(m_shown->form->TotalLabel(8)->Caption(), QStringLiteral("----------------"));
        m_shown->form->CheckBtn->click();
        QCOMPARE(m_shown->form->TotalLabel(8)->Caption(), caption);
        QCOMPARE(m_shown->form->TotalLabel(8)->size(), m_shown->form->TotalLabel(8)->sizeHint());
    }

    void checkFromMenuStaysOnPage()
    {
        QCOMPARE(m_shown->form->Bonus2Label->text(), QStringLiteral("-------------"));
        m_shown->form->NumberEdit(2, 3)->SetText(QStringLiteral("00"));
        m_shown->form->BonusEdit->SetText(QStringLiteral("1"));
        m_shown->form->CheckNumbersx1->trigger();
        QCOMPARE(m_shown->form->PageControl1->currentIndex(), 0);
        QCOMPARE(m_shown->form->ResultsMemo->Text(), QStringLiteral("Name Here's Number 3 has matched\r\n"));
        QCOMPARE(m_shown->form->TotalLabel(2)->Caption(), QStringLiteral("1"));
        // names typed since the check show on the next page change, not through the check
        m_shown->form->NameEdit(2)->SetText(QStringLiteral("Bo"));
        m_shown->form->CheckNumbersx1->trigger();
        QCOMPARE(m_shown->form->NameLabel(2)->Caption(), QStringLiteral("Group 2"));
        QCOMPARE(m_shown->form->ResultsMemo->Text(), QStringLiteral("Bo's Number 3 has matched\r\n"));
    }

    // --- picking

    void pickValidation_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rolls");
        QTest::addColumn<QString>("message"); // empty: none
        QTest::addColumn<int>("maxAfter");    // MaxNumber starts at 40
        QTest::addRow("20") << "20" << true << "" << 20;
        QTest::addRow("leading blank") << " 20" << true << "" << 20;
        QTest::addRow("7") << "7" << true << "" << 7;
        QTest::addRow("trailing blank") << "20 " << false << "'20 ' is not a valid integer value." << 40;
        QTest::addRow("empty") << "" << false << "'' is not a valid integer value." << 40;
        QTest::addRow("letters") << "abc" << false << "'abc' is not a valid integer value." << 40;
        QTest::addRow("too big") << "2147483648" << false << "'2147483648' is not a valid integer value." << 40;
        QTest::addRow("6") << "6" << false << "Number must be bigger than 6!" << 6;
        QTest::addRow("0") << "0" << false << "Number must be bigger than 6!" << 0;
        QTest::addRow("-5") << "-5" << false << "Number must be bigger than 6!" << -5;
    }
    void pickValidation()
    {
        QFETCH(QString, text);
        QFETCH(bool, rolls);
        QFETCH(QString, message);
        QFETCH(int, maxAfter);
        MainFormProbe::maxNumber(*m_shown->form) = 40;
        m_shown->form->MaxLottoEdit->SetText(text);
        m_shown->form->SpeedButton1->click();
        QCOMPARE(m_shown->form->RunTimer->Enabled(), rolls);
        QCOMPARE(m_shown->form->GenerateTimer->Enabled(), rolls);
        QCOMPARE(MainFormProbe::maxNumber(*m_shown->form), maxAfter);
        if (message.isEmpty()) {
            QVERIFY(m_app->messages.empty());
        } else {
            QCOMPARE(m_app->messages.size(), size_t(1));
            QCOMPARE(m_app->messages[0].text, message);
            const bool box = message.startsWith(u'N');
            QCOMPARE(m_app->messages[0].caption, box ? QStringLiteral("Number to small") : QStringLiteral("Quillora"));
            QCOMPARE(m_app->messages[0].flags, box ? unsigned(MB_OK) : unsigned(MB_OK | MB_ICONSTOP));
        }
        QCOMPARE(m_shown->form->GenerateTimer->Interval(), 11);
        QCOMPARE(m_shown->form->RunTimer->Interval(), 1000);
        // the value in force is saved at close, even a refused one
        QVERIFY(m_shown->form->close());
        QFile file(QStringLiteral("Numbers.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().endsWith("LottoNumber=" + QByteArray::number(maxAfter)));
    }

    void refusalDuringRollEndsIt()
    {
        m_shown->form->MaxLottoEdit->SetText(QStringLiteral("30"));
        m_shown->form->SpeedButton1->click();
        QVERIFY(m_shown->form->GenerateTimer->Enabled());
        m_shown->form->MaxLottoEdit->SetText(QStringLiteral("3"));
        m_shown->form->SpeedButton1->click();
        QVERIFY(!m_shown->form->RunTimer->Enabled());
        QVERIFY(!m_shown->form->GenerateTimer->Enabled());
        MainFormProbe::generateNumbers(*m_shown->form); // a tick already queued draws nothing
        QCOMPARE(m_shown->form->Display(1)->Caption(), QStringLiteral("0"));
    }

    void generateShowsTheSetAndRenamesTheButton()
    {
        QCOMPARE(m_shown->form->SpeedButton1->text(), QStringLiteral("&Make me a winner!!"));
        QCOMPARE(MainFormProbe::pickedNumbers(*m_shown->form)[0], QStringLiteral("0"));
        for (int k = 1; k <= 6; ++k)
            QCOMPARE(m_shown->form->Display(k)->Caption(), QStringLiteral("0"));
        const QList<int32_t> values{5, 123, 7, 99, 1000, 250, 42};
        int i = 0;
        SetRandomSourceForTesting([&] { return values[i++ % values.size()]; });
        MainFormProbe::maxNumber(*m_shown->form) = 1000;
        MainFormProbe::generateNumbers(*m_shown->form);
        const QStringList expected{"5", "123", "7", "99", "1000", "250"};
        for (int k = 1; k <= 6; ++k) {
            QCOMPARE(MainFormProbe::pickedNumbers(*m_shown->form)[size_t(k - 1)], expected[k - 1]);
            QCOMPARE(m_shown->form->Display(k)->Caption(), expected[k - 1]);
        }
        QCOMPARE(m_shown->form->SpeedButton1->text(), QStringLiteral("Roll Again?"));
    }

    void randomSourceTakesATestSeed()
    {
        // the Mersenne Twister's first outputs for seed 1, top 31 bits
        const QList<int32_t> expected{895547922, 2141438069, 1546885062, 2002651684, 245631};
        for (int round = 0; round < 2; ++round) {
            SeedRandomSourceForTesting(1);
            for (int32_t value : expected)
                QCOMPARE(RandomInt(), value);
        }
        // a replacement source goes first, and putting the generator back
        // leaves it where it was
        SeedRandomSourceForTesting(1);
        QCOMPARE(RandomInt(), expected[0]);
        SetRandomSourceForTesting([] { return 7; });
        QCOMPARE(RandomInt(), 7);
        SetRandomSourceForTesting({});
        QCOMPARE(RandomInt(), expected[1]);
    }

    // One set every 11 ms for a second: exactly 90 sets, the last at 990 ms.
    void rollLastsOneSecondOnTheClock()
    {
        TestClock clock;
        // 1..6 over and over: no redraws, so six values make one set
        int drawn = 0;
        SetRandomSourceForTesting([&] { return int32_t(drawn++ % 6 + 1); });
        m_shown->form->MaxLottoEdit->SetText(QStringLiteral("49"));
        m_shown->form->PickNumbers1->trigger();
        QCOMPARE(m_shown->form->PageControl1->currentIndex(), 0);
        clock.Advance(400);
        QCOMPARE(drawn, 36 * 6);
        // a second click does not lengthen the roll
        m_shown->form->MaxLottoEdit->SetText(QStringLiteral("30"));
        m_shown->form->SpeedButton1->click();
        clock.Advance(599);
        QVERIFY(m_shown->form->RunTimer->Enabled());
        clock.Advance(1);
        QVERIFY(!m_shown->form->RunTimer->Enabled());
        QVERIFY(!m_shown->form->GenerateTimer->Enabled());
        QCOMPARE(drawn, 90 * 6);
        QCOMPARE(MainFormProbe::maxNumber(*m_shown->form), 30);
        QCOMPARE(m_shown->form->SpeedButton1->text(), QStringLiteral("Roll Again?"));
        clock.Advance(5000);
        QCOMPARE(drawn, 90 * 6);
    }

    void altMClicksOnlyOnThePickPage()
    {
        m_shown->form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_shown->form.get()));
        // the access key presses the button at once and clicks it a moment later
        QSignalSpy pressed(m_shown->form->SpeedButton1, &QAbstractButton::pressed);
        m_shown->form->PageControl1->setCurrentIndex(1);
        QTest::keyClick(m_shown->form.get(), Qt::Key_M, Qt::AltModifier);
        QCOMPARE(pressed.count(), 0);
        m_shown->form->PageControl1->setCurrentIndex(0);
        QTest::keyClick(m_shown->form.get(), Qt::Key_M, Qt::AltModifier);
        QCOMPARE(pressed.count(), 1);
        QTRY_VERIFY(m_shown->form->RunTimer->Enabled());
        // "Roll Again?" has no access key
        m_shown->form->RunTimerTimer(nullptr);
        MainFormProbe::generateNumbers(*m_shown->form);
        QTRY_VERIFY(!m_shown->form->SpeedButton1->isDown());
        QTest::keyClick(m_shown->form.get(), Qt::Key_M, Qt::AltModifier);
        QCOMPARE(pressed.count(), 1);
        QVERIFY(!m_shown->form->RunTimer->Enabled());
    }

    void closeDuringRollStopsBothTimersFirst()
    {
        m_shown->form->MaxLottoEdit->SetText(QStringLiteral("49"));
        m_shown->form->SpeedButton1->click();
        QVERIFY(m_shown->form->GenerateTimer->Enabled());
        QVERIFY(m_shown->form->close());
        QVERIFY(!m_shown->form->RunTimer->Enabled());
        QVERIFY(!m_shown->form->GenerateTimer->Enabled());
    }

    void timerThatCannotStart()
    {
        {
            NoFreeTimers none;
            m_shown->form->MaxLottoEdit->SetText(QStringLiteral("49"));
            m_shown->form->SpeedButton1->click();
        }
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Not enough timers available."));
        QVERIFY(!m_shown->form->GenerateTimer->Enabled());
    }

    void segmentDisplayCells()
    {
        TzSegmentLabel *d = m_shown->form->Display(1);
        QCOMPARE(d->size(), QSize(76, 58));
        d->SetCaption(QStringLiteral("7"));
        QCOMPARE(d->Caption(), QStringLiteral("7"));
        QImage image(d->size(), QImage::Format_RGB32);
        d->render(&image);
        const QColor teal(0, 128, 128);
        // the right cell stays blank; the left cell lights the top segment
        bool rightBlank = true;
        for (int y = 0; y < 58; ++y)
            for (int x = 38; x < 76; ++x)
                rightBlank &= QColor(image.pixel(x, y)) == teal;
        QVERIFY(rightBlank);
        QCOMPARE(QColor(image.pixel(19, 6)), QColor(Qt::yellow));
        // three digits: only the first two are shown
        d->SetCaption(QStringLiteral("123"));
        d->render(&image);
        QCOMPARE(QColor(image.pixel(38 + 19, 6)), QColor(Qt::yellow)); // the 2's top
        QCOMPARE(QColor(image.pixel(6, 6)), teal);                     // the 1 has no top
        QCOMPARE(TzSegmentLabel::SegmentsOf(u'8'), 0x7F);
        QCOMPARE(TzSegmentLabel::SegmentsOf(u'x'), 0);
    }

private:
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<ShownMainWindow> m_shown;
};

QTEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
