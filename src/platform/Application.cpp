#include "platform/Application.h"

#include "platform/Accessible.h"
#include "platform/Forms.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QStyleFactory>

#if QT_CONFIG(sessionmanager)
#include <QSessionManager>
#endif

#ifdef Q_OS_UNIX
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

TApplication *Application = nullptr;

QString ErrorDisplayText(const QString &message)
{
    // A box laid out a 1 MiB value (from a hostile file) for seconds on every
    // paint, and showed only its first hundred characters. Keep the start and
    // the end, whole characters only.
    constexpr qsizetype kKept = 100;
    QString text = message;
    if (text.size() > 2 * kKept + 1) {
        const qsizetype head = text[kKept - 1].isHighSurrogate() ? kKept - 1 : kKept;
        const qsizetype tail = text[text.size() - kKept].isLowSurrogate() ? kKept - 1 : kKept;
        text = text.left(head) + u'\u2026' + text.right(tail);
    }
    if (!message.isEmpty() && message.back().unicode() > u'.')
        text += u'.';
    return text;
}

void TApplication::created(TForm *form)
{
    form->DoCreate();
}

void TApplication::Run()
{
    if (!m_mainForm || m_terminated)
        return;
    m_mainForm->SetMainForm(true);
    m_mainForm->show();
    if (m_mainForm->isVisible())
        QApplication::exec();
}

void TApplication::SetIcon(const QIcon &icon)
{
    QApplication::setWindowIcon(icon);
}

void TApplication::Terminate()
{
    m_terminated = true;
    // ends nested loops too (a modal window open at the time)
    QCoreApplication::quit();
}

void TApplication::EndSession()
{
    if (m_mainForm && !m_terminated)
        m_mainForm->close();
    Terminate();
}

namespace {

#ifdef Q_OS_UNIX
int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

// The signal handler only writes a byte; the event loop does the closing.
void watchTerminationSignals(QObject *context)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier] {
        char c;
        [[maybe_unused]] const ssize_t n = ::read(g_signalPipe[0], &c, 1);
        notifier->setEnabled(false);
        if (Application)
            Application->EndSession();
    });
    struct sigaction action = {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGHUP, SIGINT})
        sigaction(sig, &action, nullptr);
}
#endif

void watchSessionEnd(QApplication &app)
{
#if QT_CONFIG(sessionmanager)
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &app, [](QSessionManager &) {
        if (Application)
            Application->EndSession();
    });
#else
    Q_UNUSED(app);
#endif
#ifdef Q_OS_UNIX
    watchTerminationSignals(&app);
#endif
}

} // namespace

int TApplication::MessageBox(const QString &text, const QString &caption, unsigned flags)
{
    if (m_recorder)
        return m_recorder(MessageRecord{text, caption, flags});
    QMessageBox box((flags & MB_ICONSTOP) ? QMessageBox::Critical : QMessageBox::NoIcon, caption, text,
                    QMessageBox::Ok);
    box.exec();
    return IDOK;
}

void TApplication::ShowException(const QString &message)
{
    MessageBox(ErrorDisplayText(message), Title, MB_OK | MB_ICONSTOP);
}

void ConfigureQtApplication()
{
    InstallAccessibleInterfaces();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QApplication::setQuitOnLastWindowClosed(false);
    // the layout is drawn in these faces; Liberation Sans has their metrics
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    QApplication::setFont(font);
}

int RunProgram(int &argc, char **argv, const std::function<void()> &body)
{
    QApplication app(argc, argv);
    ConfigureQtApplication();
    TApplication application;
    Application = &application;
    watchSessionEnd(app);
    Guarded(body);
    delete application.MainForm();
    Application = nullptr;
    return 0;
}
