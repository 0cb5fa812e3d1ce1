#include "platform/Forms.h"

#include "platform/Controls.h"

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
TForm::ModalHook g_modalHook;
}

TForm::TForm(QWidget *owner) : QDialog(owner, Qt::Window)
{
}

void TForm::SetModalHookForTesting(ModalHook hook)
{
    g_modalHook = std::move(hook);
}

void TForm::FinishLayout()
{
    QList<QWidget *> widgets = findChildren<QWidget *>();
    widgets.prepend(this);
    for (QWidget *w : widgets) {
        QFont f = w->font();
        bool changed = false;
        if ((f.resolveMask() & QFont::SizeResolved) && f.pointSizeF() > 0) {
            f.setPixelSize(qRound(f.pointSizeF() * 96.0 / 72.0));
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
        // Every new widget asks to be polished at the next event loop; for a
        // form not shown yet (the main window while the splash screen is
        // drawn) that is work done too soon. Showing a form polishes it and
        // all its children anyway.
        QCoreApplication::removePostedEvents(w, QEvent::PolishRequest);
        if (qobject_cast<QLineEdit *>(w) || qobject_cast<QPlainTextEdit *>(w))
            w->installEventFilter(this);
        // No button becomes the default by taking the focus (Enter in an
        // edit of the main window presses none); Enter on a focused button
        // presses it all the same, as Space does (eventFilter)
        if (auto *button = qobject_cast<QPushButton *>(w)) {
            button->setAutoDefault(false);
            button->installEventFilter(this);
        }
        // a button with a modal result ends the modal display with it
        if (auto *button = qobject_cast<TButton *>(w))
            connect(button, &QPushButton::clicked, this, [this, button] {
                if (button->ModalResult() != mrNone)
                    SetModalResult(button->ModalResult());
            });
    }
    // A desktop theme hands out fonts of its own, for the application and
    // for each kind of control, also after the form is made. The form and
    // its menus (windows of their own) say every property of theirs, the
    // layout's or else the design's 11-pixel regular, so every control
    // inherits the layout's font and none of the theme's.
    QFont design(DesignFace());
    design.setPixelSize(11);
    for (QWidget *w : std::as_const(widgets)) {
        if (!w->isWindow())
            continue;
        QFont f = w->font().resolve(design);
        f.setResolveMask(QFont::AllPropertiesResolved);
        w->setFont(f);
    }
    // F10 opens the menu bar at its first menu, as on the desktop
    if (auto *menuBar = findChild<QMenuBar *>(); menuBar && !menuBar->actions().isEmpty()) {
        auto *key = new QShortcut(QKeySequence(Qt::Key_F10), this);
        connect(key, &QShortcut::activated, menuBar, [this, menuBar] {
            // The menu bar takes the keyboard, so that it keeps it when the
            // arrows leave the menus for an item without one (Exit), for
            // Enter to run it; it gives it back when it is left.
            if (QWidget *had = QApplication::focusWidget(); had && had != menuBar)
                m_focusBeforeMenuBar = had;
            menuBar->setFocus(Qt::MenuBarFocusReason);
            menuBar->setActiveAction(menuBar->actions().first());
        });
        menuBar->installEventFilter(this);
        connect(menuBar, &QMenuBar::triggered, this, [this] { LeaveMenuBarSoon(); });
    }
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
    if (Application && Application->Terminated())
        return mrCancel;
    m_showingModal = true;
    if (g_modalHook) {
        setResult(mrNone);
        setWindowModality(Qt::ApplicationModal);
        show();
        const int answer = g_modalHook(this);
        if (result() == mrNone)
            setResult(answer);
    } else {
        exec();
    }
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
    // Alt with a key is a command, as on the desktop, never typing: without
    // an access key for it, it leaves an edit as it is
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && watched != windowHandle()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (auto *button = qobject_cast<QPushButton *>(watched);
            button && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // once for a key held down, as Space does
            if (button->isEnabled() && !key->isAutoRepeat())
                button->click();
            return true;
        }
        if ((key->modifiers() & ~Qt::KeypadModifier) == Qt::AltModifier && !key->text().isEmpty())
            return true;
        // Shift+F10 opens an edit's context menu at its cursor, as the
        // context-menu key does
        if (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier) {
            auto *edit = static_cast<QWidget *>(watched);
            if (!qobject_cast<QLineEdit *>(edit) && !qobject_cast<QPlainTextEdit *>(edit))
                return false;
            const QRect cursor = edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, cursor.center(), edit->mapToGlobal(cursor.center()));
            QCoreApplication::sendEvent(edit, &menu);
            return true;
        }
    }
    // the first frame is drawn and flushed while the window handles this
    // event; the work comes after it
    if (watched == windowHandle() && event->type() == QEvent::Expose && windowHandle()->isExposed() &&
        m_whenFirstDrawn) {
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, [work = std::exchange(m_whenFirstDrawn, {})] { Guarded(work); });
    }
    return QDialog::eventFilter(watched, event);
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
    if (Application && Application->Terminated())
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
    if (m_isMainForm)
        Application->Terminate();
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
