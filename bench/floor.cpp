// The floor under the program's start-up: plain Qt doing the same visible
// work in the same order. It builds the main window from the program's own
// layout (its control classes replaced by the Qt classes they extend; see
// plain_layout.cmake), then shows the splash screen from its own layout,
// frameless and with the banner, before the main window; once the splash
// screen has painted it closes it, shows the main window and quits after the
// main window's first paint.
#include "plain_MainUnit.h"
#include "plain_SplashUnit.h"

#include <QApplication>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include <functional>

// Runs then (once, from the event loop) after the watched window's first paint.
class AfterFirstPaint : public QObject {
public:
    AfterFirstPaint(QWidget *window, std::function<void()> then) : QObject(window), m_then(std::move(then))
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            QTimer::singleShot(0, this, m_then);
        }
        return false;
    }

private:
    std::function<void()> m_then;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);

    QWidget main;
    Ui::TMainFormLayout mainLayout;
    mainLayout.setupUi(&main);
    main.setFixedSize(main.size());

    QWidget splash;
    Ui::TSplashFormLayout splashLayout;
    splashLayout.setupUi(&splash);
    splash.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    splash.setFixedSize(splash.size());
    splashLayout.Image1->setPixmap(QPixmap(QStringLiteral(":/pictures/banner.jpg")));

    new AfterFirstPaint(&splash, [&] {
        splash.close();
        main.show();
    });
    new AfterFirstPaint(&main, [] { QCoreApplication::quit(); });
    splash.show();
    return QApplication::exec();
}
