// A bare window of the main window's size that quits once it has painted.
//     bench_reference          draws nothing but its background
//     bench_reference --text   also shows one QLabel line, in the face the
//                              program draws its text in, so it pays the
//                              font start-up every text-drawing program pays
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cstring>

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
    if (argc > 1 && std::strcmp(argv[1], "--text") == 0) {
        auto *label = new QLabel(QStringLiteral("Loading...."), &window);
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(11);
        label->setFont(font);
        label->move(15, 131);
    }
    window.show();
    return QApplication::exec();
}
