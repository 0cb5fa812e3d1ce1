#include "platform/Accessible.h"

#include "platform/Controls.h"
#include "platform/SegmentLabel.h"

#include <QAccessibleWidget>
#include <QApplication>
#include <QCursor>
#include <QGroupBox>
// the platform's screen reader bridge, which Qt hands events to when no
// handler is set
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

// Qt makes a plain filler of a window that is no dialog or main window class of its own.
class FormAccessible : public QAccessibleWidget {
public:
    explicit FormAccessible(QWidget *form) : QAccessibleWidget(form, QAccessible::Window) {}
    QAccessible::Role role() const override
    {
        return widget()->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window;
    }
};

class SegmentDisplayAccessible : public QAccessibleWidget {
public:
    explicit SegmentDisplayAccessible(TzSegmentLabel *display) : QAccessibleWidget(display, QAccessible::StaticText) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const TzSegmentLabel *>(widget())->ShownText();
        return QAccessibleWidget::text(t);
    }
};

class LinkAccessible : public QAccessibleWidget {
public:
    explicit LinkAccessible(TLabel *label) : QAccessibleWidget(label, QAccessible::Link) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const TLabel *>(widget())->Caption();
        return QAccessibleWidget::text(t);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString &action) override
    {
        if (action == pressAction())
            static_cast<TLabel *>(widget())->Click();
    }
};

constexpr char kLeftOut[] = "leftOutForScreenReaders";

// A group box whose children a screen reader gets without those that another
// control reads out already.
class GroupBoxAccessible : public QAccessibleWidget {
public:
    explicit GroupBoxAccessible(QGroupBox *box) : QAccessibleWidget(box, QAccessible::Grouping) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<const QGroupBox *>(widget())->title().remove(u'&');
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return int(children().size()); }
    QAccessibleInterface *child(int index) const override
    {
        const QList<QWidget *> shown = children();
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return child ? int(children().indexOf(qobject_cast<QWidget *>(child->object()))) : -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (QWidget *w : children())
            if (QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(w);
                iface && iface->rect().contains(x, y))
                return iface;
        return nullptr;
    }

private:
    QList<QWidget *> children() const
    {
        QList<QWidget *> shown;
        for (QObject *o : widget()->children())
            if (auto *w = qobject_cast<QWidget *>(o); w && !w->isWindow() && !w->property(kLeftOut).toBool())
                shown << w;
        return shown;
    }
};

constexpr char kAnnouncement[] = "announcementForScreenReaders";

// What a window tells a screen reader of itself, without moving the focus:
// an object never drawn that comes up as a notification with the news as
// its name. The desktop's screen reader speaks a notification as it comes
// up, whatever has the focus; name or text changes it speaks only of the
// focused control.
class AnnouncementAccessible : public QAccessibleWidget {
public:
    explicit AnnouncementAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::Notification) {}
};

QAccessibleInterface *interfaceFor(const QString &className, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("TForm"))
        return new FormAccessible(static_cast<QWidget *>(object));
    if (className == QLatin1String("QWidget") && object->property(kAnnouncement).toBool())
        return new AnnouncementAccessible(static_cast<QWidget *>(object));
    if (className == QLatin1String("TGroupBox"))
        return new GroupBoxAccessible(static_cast<QGroupBox *>(object));
    if (className == QLatin1String("TzSegmentLabel"))
        return new SegmentDisplayAccessible(static_cast<TzSegmentLabel *>(object));
    // A label under the pointing hand is one to follow. It takes no focus,
    // so a screen reader follows it by its action. Other labels are Qt's
    // own, which also tell whom they label.
    if (className == QLatin1String("TLabel") &&
        static_cast<QWidget *>(object)->cursor().shape() == Qt::PointingHandCursor)
        return new LinkAccessible(static_cast<TLabel *>(object));
    return nullptr;
}

} // namespace

void LeaveOutForScreenReaders(QWidget *control)
{
    control->setProperty(kLeftOut, true);
}

namespace {
std::function<void(QWidget *, const QString &)> g_announcementHook;
}

void SetAnnouncementHookForTesting(std::function<void(QWidget *window, const QString &text)> hook)
{
    g_announcementHook = std::move(hook);
}

void Announce(QWidget *window, const QString &text)
{
    if (g_announcementHook)
        g_announcementHook(window, text);
    // One object for the window's news, kept as long as the window: each
    // piece of news hides it, names it anew and shows it again, which a
    // screen reader hears as a notification coming up. An object made and
    // deleted for each piece of news left the screen reader's bridge with
    // objects deleted under it.
    QWidget *news = nullptr;
    for (QWidget *child : window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->property(kAnnouncement).toBool())
            news = child;
    if (!news) {
        news = new QWidget(window);
        news->setProperty(kAnnouncement, true);
        news->setAttribute(Qt::WA_TransparentForMouseEvents);
        news->setFocusPolicy(Qt::NoFocus);
        news->setGeometry(0, 0, 0, 0);
    }
    news->hide();
    news->setAccessibleName(text);
    news->show();
}

namespace {
int g_quiet = 0;
QAccessible::UpdateHandler g_before = nullptr; // the handler ours replaced, if any

// Qt calls one handler in place of the platform's bridge: ours hands on what
// it lets through to the handler it replaced, or to the bridge itself.
void passOnUnlessQuiet(QAccessibleEvent *event)
{
    if (g_quiet > 0) {
        switch (event->type()) {
        case QAccessible::TextInserted:
        case QAccessible::TextRemoved:
        case QAccessible::TextUpdated:
        case QAccessible::TextCaretMoved:
        case QAccessible::TextSelectionChanged:
        case QAccessible::ValueChanged:
            if (event->object() != QApplication::focusWidget())
                return;
            break;
        default:
            break;
        }
    }
    if (g_before) {
        g_before(event);
        return;
    }
    if (QPlatformIntegration *integration = QGuiApplicationPrivate::platformIntegration())
        if (QPlatformAccessibility *bridge = integration->accessibility())
            bridge->notifyAccessibilityUpdate(event);
}
} // namespace

QuietTextChanges::QuietTextChanges()
{
    // set (again, should another have been set meanwhile) and left: what is
    // not quiet passes on as before
    if (g_quiet++ == 0)
        if (const QAccessible::UpdateHandler before = QAccessible::installUpdateHandler(passOnUnlessQuiet);
            before != passOnUnlessQuiet)
            g_before = before;
}

QuietTextChanges::~QuietTextChanges()
{
    --g_quiet;
}

void InstallAccessibleInterfaces()
{
    static bool installed = false;
    if (!installed)
        QAccessible::installFactory(interfaceFor);
    installed = true;
}
