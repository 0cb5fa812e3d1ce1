// Start-up broken into phases, in process: the application object, building
// the main window, building the splash screen, loading Numbers.txt, and the
// first paint of each window. Medians over several runs, in milliseconds.
//     bench_phases [runs]
#include "TestSupport.h"

#include "core/NumberGroups.h"
#include "forms/SplashUnit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

int main(int argc, char **argv)
{
    QElapsedTimer clock;
    clock.start();
    QApplication app(argc, argv);
    const double appMs = double(clock.nsecsElapsed()) / 1e6;
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10;

    AppFixture fixture;
    TempWorkDir dir;
    {
        GroupNameList names;
        GroupNumberRows numbers;
        QFile f(kNumbersFileName);
        f.open(QIODevice::WriteOnly);
        f.write(NumbersFileText(names, numbers, 49).toUtf8());
    }
    std::map<std::string, std::vector<double>> phases;
    const auto lap = [&](const char *name) {
        phases[name].push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
    };
    for (int run = 0; run < runs; ++run) {
        clock.restart();
        auto *form = new TMainForm(nullptr); // the create event (splash) is timed apart
        lap("1 build the main window");
        auto *splash = new TSplashForm(nullptr);
        lap("2 build the splash screen");
        splash->grab();
        lap("3 first paint of the splash screen");
        delete splash;
        clock.restart();
        form->show(); // the show event loads Numbers.txt
        lap("4 show the main window (loads the file)");
        form->grab();
        lap("5 first paint of the main window");
        delete form;
    }
    std::printf("| phase | first run | median |\n|---|---|---|\n| 0 application object | %.1f ms | |\n", appMs);
    for (auto &[name, v] : phases) {
        const double first = v.front();
        std::sort(v.begin(), v.end());
        std::printf("| %s | %.1f ms | %.1f ms |\n", name.c_str(), first, v[v.size() / 2]);
    }
    return 0;
}
