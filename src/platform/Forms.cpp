#include "platform/Forms.h"

#include "platform/Controls.h"
#include "platform/Fonts.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <utility>

namespace {

int ownLoop(TForm &form)
{
    return form.exec();
}
TForm::ModalLoop g_modalLoop = ownLoop;
std::function<bool()> g_programEnding;

bool programEnding()
{
    return g_programEnding && g_programEnding();
}

// the layout's sizes are points at 96 dpi
constexpr double kPixelsPerPoint = 96.0 / 72.0;

// Fonts given in points become pixels (so that the fixed layout holds
// whatever the screen's dpi), and families name the face they are drawn in.
void UseLayoutFont(QWidget *w)
{
    QFont f = w->font();
    bool changed = false;
    if ((f.resolveMask() & QFont::SizeResolved) && f.pointSizeF() > 0) {
        f.setPixelSize(qRound(f.pointSizeF() * kPixelsPerPoint));
        changed = true;
    }
    if (f.resolveMask() & QFont::FamiliesResolved) {
        const QString face = InstalledFace(f.family());
        if (face != f.family()) {
            f.setFamilies({face});
            changed = true;
        }
    }
    if (changed)
        w->setFont(f);
}

// Every new widget asks to be polished at the next event loop; for a form not
// shown yet (the main window while the splash screen is drawn) that is work
// done too soon. Showing a form polishes it and all its children anyway.
void PolishWhenShown(QWidget *w)
{
    QCoreApplication::removePostedEvents(w, QEvent::PolishRequest);
}

// A desktop theme hands out fonts of its own, for the application and for
// each kind of control, also after the form is made. The form and its menus
// (windows of their own) say every property of theirs, the layout's or else
// the design's 11-pixel regular, so every control inherits the layout's font
// and none of the theme's.
void KeepThemeFontsOut(const QList<QWidget *> &widgets)
{
    const QFont design = DesignFont();
    for (QWidget *w : widgets) {
        if (!w->isWindow())
            continue;
        QFont f = w->font().resolve(design);
        f.setResolveMask(QFont::AllPropertiesResolved);
        w->setFont(f);
    }
}

bool isEdit(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w);
}

Qt::KeyboardModifiers withoutKeypad(const QKeyEvent &key)
{
    return key.modifiers() & ~Qt::KeypadModifier;
}

// Enter on a focused push button presses it, as Space does: once for a key
// held down.
bool EnterPressesButton(QWidget *control, const QKeyEvent &key)
{
    auto *button = qobject_cast<QPushButton *>(control);
    if (!button || (key.key() != Qt::Key_Return && key.key() != Qt::Key_Enter) || withoutKeypad(key) != Qt::NoModifier)
        return false;
    if (button->isEnabled() && !key.isAutoRepeat())
        button->click();
    return true;
}

// Alt with a key is a command, as on the desktop, never typing: without an
// access key for it, it leaves an edit as it is.
bool AltTypesNothing(const QKeyEvent &key)
{
    return withoutKeypad(key) == Qt::AltModifier && !key.text().isEmpty();
}

// Shift+F10 opens an edit's context menu at its cursor, as the context-menu
// key does.
bool ShiftF10OpensContextMenu(QWidget *control, const QKeyEvent &key)
{
    if (key.key() != Qt::Key_F10 || key.modifiers() != Qt::ShiftModifier || !isEdit(control))
        return false;
    const QRect cursor = control->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, cursor.center(), control->mapToGlobal(cursor.center()));
    QCoreApplication::sendEvent(control, &menu);
    return true;
}

} // namespace

TForm::TForm(QWidget *owner) : QDialog(owner, Qt::Window)
{
}

void TForm::SetModalLoop(ModalLoop loop)
{
    g_modalLoop = loop ? std::move(loop) : ModalLoop(ownLoop);
}

void TForm::SetProgramEnding(std::function<bool()> ending)
{
    g_programEnding = std::move(ending);
}

void TForm::FinishLayout()
{
    QList<QWidget *> widgets = findChildren<QWidget *>();
    widgets.prepend(this);
    for (QWidget *w : std::as_const(widgets)) {
        UseLayoutFont(w);
        PolishWhenShown(w);
        WatchKeys(w);
        if (auto *button = qobject_cast<TButton *>(w))
            EndModalDisplayWith(button);
    }
    KeepThemeFontsOut(widgets);
    OpenMenuBarWithF10();
}

void TForm::WatchKeys(QWidget *control)
{
    if (isEdit(control))
        control->installEventFilter(this);
    // No button becomes the default by taking the focus (Enter in an edit of
    // the main window presses none); Enter on a focused button presses it all
    // the same (EnterPressesButton)
    if (auto *button = qobject_cast<QPushButton *>(control)) {
        button->setAutoDefault(false);
        button->installEventFilter(this);
    }
}

void TForm::EndModalDisplayWith(TButton *button)
{
    connect(button, &QPushButton::clicked, this, [this, button] {
        if (button->ModalResult() != mrNone)
            SetModalResult(button->ModalResult());
    });
}

void TForm::OpenMenuBarWithF10()
{
    // at its first menu, as on the desktop
    auto *menuBar = findChild<QMenuBar *>();
    if (!menuBar || menuBar->actions().isEmpty())
        return;
    auto *key = new QShortcut(QKeySequence(Qt::Key_F10), this);
    connect(key, &QShortcut::activated, menuBar, [this, menuBar] {
        // The menu bar takes the keyboard, so that it keeps it when the
        // arrows leave the menus for an item without one (Exit), for Enter
        // to run it; it gives it back when it is left.
        if (QWidget *had = QApplication::focusWidget(); had && had != menuBar)
            m_focusBeforeMenuBar = had;
        menuBar->setFocus(Qt::MenuBarFocusReason);
        menuBar->setActiveAction(menuBar->actions().first());
    });
    menuBar->installEventFilter(this);
    connect(menuBar, &QMenuBar::triggered, this, [this] { LeaveMenuBarSoon(); });
}

void TForm::DoCreate()
{
    Guarded([this] { FormCreate(); });
}

void TForm::CloseUnattended()
{
    Guarded([this] { FormClose(); });
}

int TForm::ShowModal()
{
    // nothing new comes up once the program is ending
    if (programEnding())
        return mrCancel;
    m_showingModal = true;
    setResult(g_modalLoop(*this));
    // the session's end leaves the modal display with the form still up
    hide();
    m_showingModal = false;
    return result();
}

void TForm::Close()
{
    close();
}

void TForm::SetModalResult(int result)
{
    if (result != mrNone && m_showingModal)
        done(result);
    else
        setResult(result);
}

void TForm::reject()
{
    Close();
}

QPoint KeptOnScreen(QPoint place, QSize outer, const QRect &available)
{
    const auto kept = [](int at, int size, int from, int room) {
        return std::max(from, std::min(at, from + room - size));
    };
    return QPoint(kept(place.x(), outer.width(), available.x(), available.width()),
                  kept(place.y(), outer.height(), available.y(), available.height()));
}

void TForm::SetDesignedPlace(QPoint place)
{
    m_designedPlace = place;
    move(place);
}

void TForm::CentreOnScreen()
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
}

int TForm::Width() const
{
    return frameGeometry().width();
}

int TForm::Height() const
{
    return frameGeometry().height();
}

void TForm::SetWidth(int width)
{
    setClientSize(QSize(width - (frameGeometry().width() - this->width()), this->height()));
}

void TForm::SetHeight(int height)
{
    setClientSize(QSize(this->width(), height - (frameGeometry().height() - this->height())));
}

void TForm::setClientSize(QSize size)
{
    // a window keeps at least one pixel of client area
    size = size.expandedTo(QSize(1, 1));
    if (minimumSize() == maximumSize())
        setFixedSize(size);
    else
        resize(size);
}

bool TForm::event(QEvent *event)
{
    // the controls that take their content's size measure it now
    if (event->type() == QEvent::Polish) {
        QEvent polished(FormPolishedEvent());
        for (QWidget *control : findChildren<QWidget *>())
            QCoreApplication::sendEvent(control, &polished);
    }
    return QDialog::event(event);
}

void TForm::LeaveMenuBarSoon()
{
    // once the menu bar has handled what ended it
    QTimer::singleShot(0, this, [this] {
        auto *menuBar = findChild<QMenuBar *>();
        if (!menuBar || !menuBar->hasFocus() || menuBar->activeAction() || QApplication::activePopupWidget())
            return;
        if (m_focusBeforeMenuBar)
            m_focusBeforeMenuBar->setFocus(Qt::MenuBarFocusReason);
        else
            focusNextChild();
    });
}

bool TForm::eventFilter(QObject *watched, QEvent *event)
{
    if (qobject_cast<QMenuBar *>(watched) && (event->type() == QEvent::KeyPress || event->type() == QEvent::FocusIn))
        LeaveMenuBarSoon();
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        KeyTaken(static_cast<QWidget *>(watched), *static_cast<const QKeyEvent *>(event)))
        return true;
    // the first frame is drawn and flushed while the window handles this
    // event; the work comes after it
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed())
        RunWhenFirstDrawnOnce();
    return QDialog::eventFilter(watched, event);
}

bool TForm::KeyTaken(QWidget *control, const QKeyEvent &key)
{
    return EnterPressesButton(control, key) || AltTypesNothing(key) || ShiftF10OpensContextMenu(control, key);
}

void TForm::RunWhenFirstDrawnOnce()
{
    if (!m_whenFirstDrawn)
        return;
    windowHandle()->removeEventFilter(this);
    QTimer::singleShot(0, this, [work = std::exchange(m_whenFirstDrawn, {})] { Guarded(work); });
}

void TForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_whenFirstDrawn && windowHandle())
        windowHandle()->installEventFilter(this);
    // a window restored from the taskbar is not shown anew
    if (event->spontaneous())
        return;
    if (m_position == TPosition::ScreenCenter)
        CentreOnScreen();
    else if (m_designedPlace) {
        const QScreen *screen = QGuiApplication::screenAt(*m_designedPlace);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen)
            move(KeptOnScreen(*m_designedPlace, frameGeometry().size(), screen->availableGeometry()));
    }
    Guarded([this] { FormShow(); });
    // the session ended under a box of the show event: the window is about
    // to go, so it must not come on screen first
    if (programEnding())
        setAttribute(Qt::WA_DontShowOnScreen);
}

void TForm::closeEvent(QCloseEvent *event)
{
    if (!Guarded([this] { FormClose(); })) {
        event->ignore();
        return;
    }
    event->accept();
    if (m_showingModal)
        SetModalResult(result() == mrNone ? mrCancel : result());
    emit Closed();
}

void TForm::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // The window hears of it before its controls have taken the new palette:
    // fit the colours once they have.
    if (event->type() == QEvent::PaletteChange && !m_paletteChangeQueued) {
        m_paletteChangeQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_paletteChangeQueued = false;
                PaletteChanged();
            },
            Qt::QueuedConnection);
    }
}

void TForm::keyPressEvent(QKeyEvent *event)
{
    // Escape closes no form: the close box and the form's own buttons do
    if (event->matches(QKeySequence::Cancel)) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
