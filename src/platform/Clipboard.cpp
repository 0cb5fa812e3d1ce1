#include "platform/Clipboard.h"

#include "platform/Application.h"

#include <QAction>
#include <QClipboard>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyleHints>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#ifdef QUILLORA_HAVE_XCB
#include <poll.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#endif

namespace {

using Clock = std::chrono::steady_clock;

class ClipboardWatch;

// One read of the clipboard, made away from the window's thread, which is
// handed its result by a call queued to the receiver (while there is one).
struct Reading {
    std::mutex lock;
    ClipboardWatch *receiver = nullptr;  // cleared, under the lock, when it goes
    std::atomic<bool> sending{false};    // the owner has begun to send its text in steps
    std::optional<ClipboardRead> result; // (the window's thread's) once handed back
};

// What a read not over by the window's deadline is told as.
ClipboardRead gaveUp(const std::shared_ptr<Reading> &reading)
{
    return {reading && reading->sending ? ClipboardRead::Kind::StillSending : ClipboardRead::Kind::NoAnswer, {}};
}

QEventLoop *g_waiting = nullptr; // the window's thread's wait for a read, if one goes on

// The wait for a read: until done() holds or the deadline is reached, with
// the window drawn meanwhile; a session's end (QCoreApplication::exit ends
// every loop) ends it too. Each result handed back wakes it to look.
void waitForRead(Clock::time_point deadline, const std::function<bool()> &done)
{
    while (!done() && !(Application && Application->Terminated())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        QEventLoop loop;
        QEventLoop *const outer = std::exchange(g_waiting, &loop);
        QTimer::singleShot(left, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        g_waiting = outer;
    }
}

void wakeReadWait()
{
    if (g_waiting)
        g_waiting->quit();
}

#ifdef QUILLORA_HAVE_XCB

// an event's type, without the bit that marks one another client sent
constexpr uint8_t kEventType = 0x7f;

// Another program's clipboard, asked for over a connection of this read's
// own, so that nothing of Qt's waits: its text as UTF-8 (else Latin-1),
// given up at the deadline or past maxBytes.
class SelectionReader {
public:
    // selection: "CLIPBOARD", or "PRIMARY" for the middle button's paste
    SelectionReader(const QByteArray &display, const char *selection, Clock::time_point deadline, qsizetype maxBytes,
                    std::atomic<bool> &sending)
        : m_selection(selection), m_deadline(deadline), m_maxBytes(maxBytes), m_sending(sending)
    {
        int screenNumber = 0;
        m_c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
        if (xcb_connection_has_error(m_c))
            return;
        xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(m_c));
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (!screens.data)
            return;
        m_window = xcb_generate_id(m_c);
        const uint32_t events[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screens.data->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, screens.data->root_visual, XCB_CW_EVENT_MASK, events);
    }
    ~SelectionReader() { xcb_disconnect(m_c); }
    SelectionReader(const SelectionReader &) = delete;
    SelectionReader &operator=(const SelectionReader &) = delete;

    ClipboardRead read()
    {
        if (xcb_connection_has_error(m_c) || !m_window)
            return {};
        const xcb_atom_t clipboard = atom(m_selection), utf8 = atom("UTF8_STRING");
        m_incr = atom("INCR");
        m_property = atom("QUILLORA_CLIPBOARD");
        std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
            xcb_get_selection_owner_reply(m_c, xcb_get_selection_owner(m_c, clipboard), nullptr), &std::free);
        if (!owner || owner->owner == XCB_NONE)
            return {};
        for (const xcb_atom_t target : {utf8, xcb_atom_t(XCB_ATOM_STRING)}) {
            xcb_convert_selection(m_c, m_window, clipboard, target, m_property, XCB_CURRENT_TIME);
            xcb_flush(m_c);
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
                waitFor([this](const xcb_generic_event_t *e) {
                    return (e->response_type & kEventType) == XCB_SELECTION_NOTIFY &&
                           reinterpret_cast<const xcb_selection_notify_event_t *>(e)->requestor == m_window;
                }),
                &std::free);
            if (!event)
                return {ClipboardRead::Kind::NoAnswer, {}};
            if (reinterpret_cast<const xcb_selection_notify_event_t *>(event.get())->property == XCB_NONE)
                continue; // not in this form
            QByteArray bytes;
            const ClipboardRead::Kind kind = property(bytes);
            if (kind != ClipboardRead::Kind::Text)
                return {kind, {}};
            return {kind, target == utf8 ? QString::fromUtf8(bytes) : QString::fromLatin1(bytes)};
        }
        return {};
    }

private:
    xcb_atom_t atom(const char *name)
    {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
            xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr),
            &std::free);
        return reply ? reply->atom : xcb_atom_t(XCB_NONE);
    }

    // the next event that matches, or null at the deadline
    template <typename Match> xcb_generic_event_t *waitFor(Match match)
    {
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                if (match(event))
                    return event;
                std::free(event);
            }
            if (xcb_connection_has_error(m_c))
                return nullptr;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (left.count() <= 0)
                return nullptr;
            struct pollfd wait = {xcb_get_file_descriptor(m_c), POLLIN, 0};
            // (rounded up: a wait cut short comes round again)
            if (::poll(&wait, 1, int(left.count()) + 1) < 0 && errno != EINTR)
                return nullptr;
        }
    }

    // Takes the property (deleting it), in increments when the owner sends
    // a large text so.
    ClipboardRead::Kind property(QByteArray &bytes)
    {
        const uint32_t words = uint32_t(m_maxBytes / 4 + 1);
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
            xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr),
            &std::free);
        if (!reply)
            return ClipboardRead::Kind::Text;
        if (reply->type != m_incr) {
            const int length = xcb_get_property_value_length(reply.get());
            if (reply->bytes_after > 0 || length > m_maxBytes)
                return ClipboardRead::Kind::TooLarge;
            bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())), length);
            return ClipboardRead::Kind::Text;
        }
        // the deletion above asked for the first increment; an empty one ends it
        m_sending = true;
        xcb_flush(m_c);
        bool tooLarge = false;
        for (;;) {
            std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(
                waitFor([this](const xcb_generic_event_t *e) {
                    const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                    return (e->response_type & kEventType) == XCB_PROPERTY_NOTIFY && p->window == m_window &&
                           p->atom == m_property && p->state == XCB_PROPERTY_NEW_VALUE;
                }),
                &std::free);
            if (!event)
                return ClipboardRead::Kind::StillSending;
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> part(
                xcb_get_property_reply(
                    m_c, xcb_get_property(m_c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, words), nullptr),
                &std::free);
            if (!part)
                return ClipboardRead::Kind::NoAnswer;
            xcb_flush(m_c);
            const int length = xcb_get_property_value_length(part.get());
            if (length == 0)
                return tooLarge ? ClipboardRead::Kind::TooLarge : ClipboardRead::Kind::Text;
            // past the limit the rest is taken and dropped: an owner left
            // in the middle of a transfer may serve nobody after it
            if (part->bytes_after > 0 || bytes.size() + length > m_maxBytes) {
                tooLarge = true;
                bytes.clear();
            }
            if (!tooLarge)
                bytes.append(static_cast<const char *>(xcb_get_property_value(part.get())), length);
        }
    }

    const char *m_selection;
    xcb_connection_t *m_c = nullptr;
    xcb_window_t m_window = 0;
    xcb_atom_t m_incr = XCB_NONE;
    xcb_atom_t m_property = XCB_NONE;
    Clock::time_point m_deadline;
    qsizetype m_maxBytes;
    std::atomic<bool> &m_sending;
};

#endif

// Qt's clipboard is answered at once when this program holds it, or on a
// platform where no other program holds it (the tests' offscreen one); on
// X11 another program's is read on a thread of its own.
bool readsAway()
{
#ifdef QUILLORA_HAVE_XCB
    return QGuiApplication::platformName() == QLatin1String("xcb") && !QGuiApplication::clipboard()->ownsClipboard();
#else
    return false;
#endif
}

bool toldIfGivenUp(const ClipboardRead &read);

// What is known of the clipboard, kept up as other programs take it.
class ClipboardWatch : public QObject {
public:
    static ClipboardWatch &instance()
    {
        // one for each application object (the tests make several)
        static QPointer<ClipboardWatch> watch;
        if (!watch)
            watch = new ClipboardWatch(qApp);
        return *watch;
    }

    ~ClipboardWatch() override
    {
        // a read still at work hands its result to nobody
        for (const std::weak_ptr<Reading> &out : m_out)
            if (const std::shared_ptr<Reading> reading = out.lock()) {
                std::lock_guard lock(reading->lock);
                reading->receiver = nullptr;
            }
    }
    ClipboardWatch(const ClipboardWatch &) = delete;
    ClipboardWatch &operator=(const ClipboardWatch &) = delete;

    std::optional<QString> known()
    {
        if (!readsAway())
            return QGuiApplication::clipboard()->text();
        if (!m_reading && !m_last && !m_tried)
            start();
        if (m_last && m_last->kind == ClipboardRead::Kind::Text)
            return m_last->text;
        return std::nullopt;
    }

    ClipboardRead readNow()
    {
        if (!readsAway())
            return {ClipboardRead::Kind::Text, QGuiApplication::clipboard()->text()};
        // what was read since the last change holds (an owner may not serve
        // a large text twice)
        if (m_last && !m_reading)
            return *m_last;
        if (!m_reading)
            start();
        // Waits for the read at work, and for the one after it when another
        // change came meanwhile: one at a time, as an owner serves them.
        waitForRead(Clock::now() + std::chrono::milliseconds(kClipboardWaitMs), [this] { return !m_reading; });
        if (m_reading)
            return gaveUp(m_reading);
        return m_last ? *m_last : m_latest;
    }

private:
    bool pasteSelection(QObject *watched)
    {
        auto *line = qobject_cast<QLineEdit *>(watched);
        // a memo's mouse events arrive at its viewport
        auto *text = watched->parent() ? qobject_cast<QPlainTextEdit *>(watched->parent()) : nullptr;
        if (text && text->viewport() != watched)
            text = nullptr;
        if ((!line || line->isReadOnly()) && (!text || text->isReadOnly()))
            return false;
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (!clipboard->supportsSelection())
            return false;
        ClipboardRead read{ClipboardRead::Kind::Text, {}};
        if (clipboard->ownsSelection() || QGuiApplication::platformName() != QLatin1String("xcb"))
            read.text = clipboard->text(QClipboard::Selection);
        else
            read = readSelectionAway();
        if (toldIfGivenUp(read))
            return true;
        if (line) {
            line->deselect();
            line->insert(read.text);
        } else {
            text->insertPlainText(read.text);
        }
        return true;
    }

    ClipboardRead readSelectionAway()
    {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kClipboardWaitMs);
        const std::shared_ptr<Reading> reading = readAway("PRIMARY", deadline);
        waitForRead(deadline, [&reading] { return reading->result.has_value(); });
        return reading->result ? *reading->result : gaveUp(reading);
    }

    explicit ClipboardWatch(QObject *parent) : QObject(parent)
    {
        connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
            m_last.reset();
            m_tried = false;
            if (readsAway())
                start();
        });
        qApp->installEventFilter(this);
    }

    // Ctrl+V, Shift+Insert: as the menu's Paste; the middle button: the
    // selection, read the same way
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::MouseButtonRelease &&
            static_cast<QMouseEvent *>(event)->button() == Qt::MiddleButton)
            return pasteSelection(watched);
        if (event->type() != QEvent::KeyPress || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Paste))
            return false;
        if (auto *line = qobject_cast<QLineEdit *>(watched); line && !line->isReadOnly()) {
            PasteClipboard(line);
            return true;
        }
        if (auto *text = qobject_cast<QPlainTextEdit *>(watched); text && !text->isReadOnly()) {
            PasteClipboard(text);
            return true;
        }
        return false;
    }

    // A read of the selection on a thread of its own, its result handed
    // back to handed() on the window's thread.
    std::shared_ptr<Reading> readAway(const char *selection, Clock::time_point deadline)
    {
        auto reading = std::make_shared<Reading>();
        reading->receiver = this;
        m_out.erase(std::remove_if(m_out.begin(), m_out.end(), [](const auto &out) { return out.expired(); }),
                    m_out.end());
        m_out.push_back(reading);
#ifdef QUILLORA_HAVE_XCB
        std::thread([reading, display = qgetenv("DISPLAY"), selection, deadline] {
            const ClipboardRead result =
                SelectionReader(display, selection, deadline, kClipboardMaxBytes, reading->sending).read();
            std::lock_guard lock(reading->lock);
            if (ClipboardWatch *watch = reading->receiver)
                QMetaObject::invokeMethod(
                    watch, [watch, reading, result] { watch->handed(reading, result); }, Qt::QueuedConnection);
        }).detach();
#else
        Q_UNUSED(selection);
        Q_UNUSED(deadline);
        reading->result = ClipboardRead{};
#endif
        return reading;
    }

    void handed(const std::shared_ptr<Reading> &reading, const ClipboardRead &result)
    {
        reading->result = result;
        if (reading == m_reading)
            finished();
        wakeReadWait();
    }

    // Starts a read; with one at work already, another follows it (a change
    // came meanwhile).
    void start()
    {
        if (m_reading) {
            m_again = true;
            return;
        }
        m_again = false;
        m_tried = true;
        m_reading = readAway("CLIPBOARD", Clock::now() + std::chrono::milliseconds(kClipboardWaitMs));
        if (m_reading->result)
            finished();
    }

    // Takes the result of the read at work.
    void finished()
    {
        const ClipboardRead result = *m_reading->result;
        m_reading.reset();
        // one that did not answer is asked again when the user pastes; one
        // overtaken by a change tells of a clipboard that is gone (its owner
        // may have ended, and left nothing): the next read tells what is there
        m_latest = result;
        if (m_again) {
            start();
            return;
        }
        if (result.kind == ClipboardRead::Kind::Text || result.kind == ClipboardRead::Kind::TooLarge)
            m_last = result;
    }

    std::optional<ClipboardRead> m_last;
    ClipboardRead m_latest; // the last read's result, kept or not
    bool m_tried = false;   // a read was made since the last change
    std::shared_ptr<Reading> m_reading;
    std::vector<std::weak_ptr<Reading>> m_out; // reads that may still hand a result here
    bool m_again = false;
};

QString accelerator(QKeySequence::StandardKey key)
{
    if (!QGuiApplication::styleHints()->showShortcutsInContextMenus())
        return {};
    return u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
}

QAction *addItem(QMenu *menu, const char *context, const char *text, bool enabled, const char *name,
                 QKeySequence::StandardKey key = QKeySequence::UnknownKey)
{
    QAction *action = menu->addAction(QCoreApplication::translate(context, text) +
                                      (key == QKeySequence::UnknownKey ? QString() : accelerator(key)));
    action->setEnabled(enabled);
    action->setObjectName(QLatin1String(name));
    return action;
}

bool mayPaste()
{
    const std::optional<QString> text = ClipboardWatch::instance().known();
    return !text || !text->isEmpty();
}

// a read that gave up is told, unless nobody is there to read it
bool toldIfGivenUp(const ClipboardRead &read)
{
    if (read.kind == ClipboardRead::Kind::Text)
        return false;
    if (Application && !Application->Terminated())
        Application->MessageBox(ClipboardGaveUpText(read.kind), Application->Title, MB_ICONWARNING);
    return true;
}

} // namespace

void WatchClipboard()
{
    ClipboardWatch::instance();
}

ClipboardRead ReadClipboard()
{
    return ClipboardWatch::instance().readNow();
}

std::optional<QString> KnownClipboardText()
{
    return ClipboardWatch::instance().known();
}

QString ClipboardGaveUpText(ClipboardRead::Kind kind)
{
    if (kind == ClipboardRead::Kind::TooLarge)
        return QStringLiteral("The clipboard holds more than %1 MB of text; nothing was pasted.")
            .arg(kClipboardMaxBytes >> 20);
    if (kind == ClipboardRead::Kind::StillSending)
        return QStringLiteral("The program that holds the clipboard was still sending its text after %1 seconds; "
                              "nothing was pasted.")
            .arg(kClipboardWaitMs / 1000);
    return QStringLiteral("The program that holds the clipboard did not answer within %1 seconds; nothing was "
                          "pasted.")
        .arg(kClipboardWaitMs / 1000);
}

QString ClipboardTextForPaste()
{
    const ClipboardRead read = ReadClipboard();
    return toldIfGivenUp(read) ? QString() : read.text;
}

void PasteClipboard(QLineEdit *edit)
{
    const ClipboardRead read = ReadClipboard();
    // as Qt's own paste: nothing over nothing, one step to undo
    if (toldIfGivenUp(read) || edit->isReadOnly() || (read.text.isEmpty() && !edit->hasSelectedText()))
        return;
    edit->insert(read.text);
}

void PasteClipboard(QPlainTextEdit *edit)
{
    const ClipboardRead read = ReadClipboard();
    if (toldIfGivenUp(read) || edit->isReadOnly())
        return;
    edit->insertPlainText(read.text);
}

// Qt's items, in its order and words, in its translations.
QMenu *EditMenu(QLineEdit *edit)
{
    auto *menu = new QMenu(edit);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    const char *c = "QLineEdit";
    const bool writable = !edit->isReadOnly();
    const bool selected = edit->hasSelectedText() && edit->echoMode() == QLineEdit::Normal;
    if (writable) {
        QObject::connect(addItem(menu, c, "&Undo", edit->isUndoAvailable(), "edit-undo", QKeySequence::Undo),
                         &QAction::triggered, edit, &QLineEdit::undo);
        QObject::connect(addItem(menu, c, "&Redo", edit->isRedoAvailable(), "edit-redo", QKeySequence::Redo),
                         &QAction::triggered, edit, &QLineEdit::redo);
        menu->addSeparator();
        QObject::connect(addItem(menu, c, "Cu&t", selected, "edit-cut", QKeySequence::Cut), &QAction::triggered, edit,
                         &QLineEdit::cut);
    }
    QObject::connect(addItem(menu, c, "&Copy", selected, "edit-copy", QKeySequence::Copy), &QAction::triggered, edit,
                     &QLineEdit::copy);
    if (writable) {
        QObject::connect(addItem(menu, c, "&Paste", mayPaste(), "edit-paste", QKeySequence::Paste), &QAction::triggered,
                         edit, [edit] { PasteClipboard(edit); });
        QObject::connect(addItem(menu, c, "Delete", !edit->text().isEmpty() && edit->hasSelectedText(), "edit-delete"),
                         &QAction::triggered, edit, [edit] {
                             if (edit->hasSelectedText())
                                 edit->del();
                         });
    }
    if (!menu->isEmpty())
        menu->addSeparator();
    const bool all = edit->selectedText().size() == edit->text().size();
    QObject::connect(
        addItem(menu, c, "Select All", !edit->text().isEmpty() && !all, "select-all", QKeySequence::SelectAll),
        &QAction::triggered, edit, &QLineEdit::selectAll);
    return menu;
}

QMenu *EditMenu(QPlainTextEdit *edit)
{
    auto *menu = new QMenu(edit);
    const char *c = "QWidgetTextControl";
    const Qt::TextInteractionFlags flags = edit->textInteractionFlags();
    const bool writable = flags & Qt::TextEditable;
    const bool selectable = writable || (flags & (Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse));
    const bool selected = edit->textCursor().hasSelection();
    if (writable) {
        QObject::connect(
            addItem(menu, c, "&Undo", edit->document()->isUndoAvailable(), "edit-undo", QKeySequence::Undo),
            &QAction::triggered, edit, &QPlainTextEdit::undo);
        QObject::connect(
            addItem(menu, c, "&Redo", edit->document()->isRedoAvailable(), "edit-redo", QKeySequence::Redo),
            &QAction::triggered, edit, &QPlainTextEdit::redo);
        menu->addSeparator();
        QObject::connect(addItem(menu, c, "Cu&t", selected, "edit-cut", QKeySequence::Cut), &QAction::triggered, edit,
                         &QPlainTextEdit::cut);
    }
    if (selectable)
        QObject::connect(addItem(menu, c, "&Copy", selected, "edit-copy", QKeySequence::Copy), &QAction::triggered,
                         edit, &QPlainTextEdit::copy);
    if (writable) {
        QObject::connect(addItem(menu, c, "&Paste", mayPaste(), "edit-paste", QKeySequence::Paste), &QAction::triggered,
                         edit, [edit] { PasteClipboard(edit); });
        QObject::connect(addItem(menu, c, "Delete", selected, "edit-delete"), &QAction::triggered, edit,
                         [edit] { edit->textCursor().removeSelectedText(); });
    }
    if (selectable) {
        menu->addSeparator();
        QObject::connect(
            addItem(menu, c, "Select All", !edit->document()->isEmpty(), "select-all", QKeySequence::SelectAll),
            &QAction::triggered, edit, &QPlainTextEdit::selectAll);
    }
    return menu;
}
