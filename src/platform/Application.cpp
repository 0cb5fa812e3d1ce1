#include "platform/Application.h"

#include "platform/Forms.h"

#include <QApplication>
#include <QFont>
#include <QMessageBox>
#include <QStyleFactory>

TApplication *Application = nullptr;

QString ErrorDisplayText(const QString &message)
{
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

void TApplication::created(TForm *form)
{
    form->DoCreate();
}

void TApplication::Run()
{
    if (!m_mainForm)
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
    QCoreApplication::quit();
}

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
    Guarded(body);
    delete application.MainForm();
    Application = nullptr;
    return 0;
}
