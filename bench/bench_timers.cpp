// Timer fidelity on the real event loop: sets drawn in one roll, the splash
// screen's time on screen, and the About box's growing time.
//     bench_timers [runs]
#include "TestSupport.h"

#include "forms/AboutUnit.h"
#include "forms/SplashUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    // The copy is sorted and the upper middle is taken for an even count, so {3,1,4,2} gives 3;
    // with no runs the result is 0.
    return v.empty() ? 0 : v[v.size() / 2];
}

double rollSets(TMainForm &form)
{
    int sets = 0;
    const auto generate = form.GenerateTimer->OnTimer;
    // The generate handler is wrapped to count its ticks, and the original is put back afterwards
    // so the next run does not count through two wrappers.
    form.GenerateTimer->OnTimer = [&](TObject *sender) {
        ++sets;
        generate(sender);
    };
    form.MaxLottoEdit->SetText(QStringLiteral("49"));
    form.SpeedButton1->click();
    // The event loop is spun until the run timer turns itself off, which ends the roll.
    while (form.RunTimer->Enabled())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    form.GenerateTimer->OnTimer = generate;
    return sets;
}

double splashSeconds()
{
    QElapsedTimer clock;
    clock.start();
    // With the modal hook cleared, this returns only when the splash screen closes, so the time
    // measured is its time on screen.
    TForm::CreateAndRun(SplashForm);
    return double(clock.elapsed()) / 1000.0;
}

double aboutGrowingSeconds()
{
    QElapsedTimer clock;
    double took = 0;
    // watches the box from inside its modal loop and closes it once grown
    QTimer watch;
    // The watch fires every millisecond inside the About box's modal loop; once Timer1 stops, the
    // box counts as grown and is closed to end the loop.
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (AboutBox && !AboutBox->Timer1->Enabled()) {
            took = double(clock.elapsed()) / 1000.0;
            AboutBox->Close();
        }
    });
    clock.start();
    watch.start();
    TForm::CreateAndRun(AboutBox);
    return took;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    AppFixture fixture;
    SetModalHookForTesting({}); // real modal loops here
    TempWorkDir dir;
    std::vector<double> sets, splash, about;
    for (int run = 0; run < runs; ++run) {
        splash.push_back(splashSeconds());
        about.push_back(aboutGrowingSeconds());
    }
    // The splash and About timings need real modal loops, so the hook is set to mrCancel only
    // after them, before the main window is built and shown.
    SetModalHookForTesting([](TForm *) { return int(mrCancel); });
    std::unique_ptr<TMainForm> form(makeMainForm());
    form->show();
    for (int run = 0; run < runs; ++run)
        sets.push_back(rollSets(*form));
    std::printf("| sets drawn in one roll | %.0f (min %.0f) | at least 88 |\n", median(sets),
                *std::min_element(sets.begin(), sets.end()));
    std::printf("| splash screen on screen | %.3f s | 3.0 s +- 0.1 s |\n", median(splash));
    std::printf("| About box growing | %.3f s | 0.56 s +- 0.1 s |\n", median(about));
    return 0;
}
