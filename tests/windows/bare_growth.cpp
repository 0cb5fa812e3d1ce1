// A bare Qt window grown as the About box grows (outer width and height set
// by 5 pixels every 10 ms, 56 steps, repainted at each), so that the time
// Wine takes for the resizing alone can be set beside the box's. Prints the
// time from the first step to the last, then ends.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare growth"));
    window.setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window.setFixedSize(297, 145);
    window.show();
    int width = 30, height = 30, steps = 0;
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
        if (steps++ == 0)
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
            std::printf("grown in %lld ms, %d steps\n", static_cast<long long>(clock.elapsed()), steps);
            std::fflush(stdout);
            QTimer::singleShot(500, &app, &QApplication::quit);
        }
    });
    // from the first frame on screen, as the box starts once shown
    QTimer::singleShot(200, &timer, qOverload<>(&QTimer::start));
    return app.exec();
}
