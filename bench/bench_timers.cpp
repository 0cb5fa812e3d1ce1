// Timer fidelity on the real event loop: how many sets one roll draws.
// Prints one line per run: "roll_sets <n> roll_ms <ms>".
#include "TestSupport.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 5;
    AppFixture fixture;
    TempWorkDir dir;
    std::unique_ptr<TMainForm> form(makeMainForm());
    form->show();
    for (int run = 0; run < runs; ++run) {
        int sets = 0;
        const auto generate = form->GenerateTimer->OnTimer;
        form->GenerateTimer->OnTimer = [&](TObject *sender) {
            ++sets;
            generate(sender);
        };
        form->MaxLottoEdit->SetText(QStringLiteral("49"));
        QElapsedTimer clock;
        clock.start();
        form->SpeedButton1->click();
        while (form->RunTimer->Enabled())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        std::printf("roll_sets %d roll_ms %lld\n", sets, static_cast<long long>(clock.elapsed()));
        form->GenerateTimer->OnTimer = generate;
    }
    return 0;
}
