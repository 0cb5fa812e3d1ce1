#include "platform/EditCommands.h"

#include "platform/Clipboard.h"
#include "platform/Guarded.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>

#include <vector>

namespace {

struct ContextItem {
    QPointer<QAction> action;
    std::function<bool()> available;
};

// Builds an edit's context menu as the edit would, with the items after it.
// Each item is an action of the edit's (its keys, and what tests trigger),
// shown in each menu by an action of that menu's.
class ContextItems : public QObject {
    Q_OBJECT
public:
    explicit ContextItems(QWidget *edit) : QObject(edit), m_edit(edit)
    {
        edit->installEventFilter(this);
        // a memo's mouse menus arrive at its viewport
        if (auto *area = qobject_cast<QAbstractScrollArea *>(edit))
            area->viewport()->installEventFilter(this);
    }

    void Add(QAction *action, std::function<bool()> available) { m_items.push_back({action, std::move(available)}); }

    static ContextItems *Of(QWidget *edit)
    {
        if (auto *found = edit->findChild<ContextItems *>(QString(), Qt::FindDirectChildrenOnly))
            return found;
        return new ContextItems(edit);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::ContextMenu)
            return false;
        QMenu *menu = nullptr;
        // the edit's own items, made without a look at the clipboard
        if (auto *line = qobject_cast<QLineEdit *>(m_edit))
            menu = EditMenu(line);
        else if (auto *text = qobject_cast<QPlainTextEdit *>(m_edit))
            menu = EditMenu(text);
        if (!menu)
            return false;
        menu->addSeparator();
        // A fresh item for each menu, which goes with it: the screen reader's
        // bridge keeps an item's object with the menu it first met it in, so
        // an item shared by the menus is read once and then stands for a
        // deleted menu.
        for (const ContextItem &item : m_items) {
            if (!item.action)
                continue;
            bool available = false;
            Guarded([&] { available = item.available(); });
            QAction *shown = menu->addAction(item.action->text());
            shown->setShortcut(item.action->shortcut());
            shown->setShortcutContext(Qt::WidgetShortcut);
            shown->setEnabled(available);
            connect(shown, &QAction::triggered, item.action.data(), &QAction::trigger);
        }
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    }

private:
    QWidget *m_edit;
    std::vector<ContextItem> m_items;
};

} // namespace

QAction *AddContextItem(QWidget *edit, const QString &text, std::function<bool()> available, std::function<void()> run,
                        const QKeySequence &keys)
{
    auto *action = new QAction(text, edit);
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        edit->addAction(action);
    }
    // Run once the key or the click that chose it is handled: a box it opens
    // then holds no screen reader's call waiting (the bridge hands a key on
    // from within its own message, and answers no other until it returns).
    QObject::connect(
        action, &QAction::triggered, edit,
        [available, run] {
            Guarded([&] {
                if (available())
                    run();
            });
        },
        Qt::QueuedConnection);
    ContextItems::Of(edit)->Add(action, std::move(available));
    return action;
}

QString ClipboardText()
{
    return ClipboardTextForPaste();
}

void SetClipboardText(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void PasteOver(QLineEdit *edit, const QString &text)
{
    if (edit->text() == text)
        return;
    // emptied first, so that a limit keeps the start of the new text, as a
    // paste into the empty edit would
    edit->selectAll();
    edit->del();
    edit->insert(text);
}

#include "EditCommands.moc"
