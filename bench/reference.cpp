// A bare window of the main window's size that quits once it has painted.
#include <QApplication>
#include <QTimer>
#include <QWidget>

class Window : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_painted) {
            m_painted = true;
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }

private:
    bool m_painted = false;
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Window window;
    window.setWindowTitle(QStringLiteral("Reference"));
    window.setFixedSize(538, 437);
    window.move(271, 169);
    window.show();
    return QApplication::exec();
}
