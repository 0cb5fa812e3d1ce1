// Bare Qt windows doing what the program's windows do with time, for the
// smoke suite to set Wine's own cost beside the program's:
//   bare_window grow    a dialog grown as the About box grows (outer width
//                       and height by 5 pixels every 10 ms, 56 steps,
//                       repainted at each); prints the time it took
//   bare_window splash  a frameless 465 x 222 window for ten ticks of 300 ms
//                       from its first frame, then a 538 x 437 window
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstring>
#include <functional>
#include <utility>

namespace {

// Tells once when the window's first frame is drawn.
class Window : public QWidget {
public:
    std::function<void()> firstPaint;

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (firstPaint)
            std::exchange(firstPaint, {})();
    }
};

int grow(QApplication &app)
{
    Window window;
    window.setWindowTitle(QStringLiteral("Bare growth"));
    window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window.setFixedSize(297, 145);
    int width = 30, height = 30;
    QElapsedTimer clock;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    const auto outer = [&window](int w, int h) {
        const QSize frame = window.frameGeometry().size() - window.size();
        window.setFixedSize(QSize(w, h) - frame);
        window.repaint();
    };
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (!clock.isValid())
            clock.start();
        if (width < 310) {
            width += 5;
            outer(width, window.frameGeometry().height());
        }
        if (height < 180) {
            height += 5;
            outer(window.frameGeometry().width(), height);
        }
        if (width >= 310) {
            timer.stop();
            std::printf("grown in %lld ms\n", static_cast<long long>(clock.elapsed()));
            std::fflush(stdout);
            QTimer::singleShot(500, &app, &QApplication::quit);
        }
    });
    window.firstPaint = [&timer] { timer.start(); };
    window.show();
    return app.exec();
}

int splash(QApplication &app)
{
    Window first, second;
    first.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    first.setFixedSize(465, 222);
    second.setWindowTitle(QStringLiteral("Bare main"));
    second.setFixedSize(538, 437);
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(300);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks < 10)
            return;
        timer.stop();
        first.hide();
        second.show();
        QTimer::singleShot(1000, &app, &QApplication::quit);
    });
    first.firstPaint = [&timer] { timer.start(); };
    first.show();
    return app.exec();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "grow") == 0)
        return grow(app);
    if (argc == 2 && std::strcmp(argv[1], "splash") == 0)
        return splash(app);
    std::fprintf(stderr, "usage: bare_window grow|splash\n");
    return 2;
}
