// Work per action: a check of ten groups, a load and a save of the numbers
// file, and a load of a large hostile file.
#include "TestSupport.h"

#include "core/NumberGroups.h"
#include "core/TextFile.h"

#include <QApplication>
#include <QFile>

#include <benchmark/benchmark.h>

namespace {

// Group k, counting from 0, gets the numbers 4k+1 to 4k+6: group 1 holds 1 to 6, group 10 holds 37
// to 42, and neighbouring groups share two numbers; the highest number saved is 49.
void writeSample(const QString &name)
{
    GroupNameList names;
    GroupNumberRows numbers;
    for (int k = 0; k < 10; ++k) {
        names[size_t(k)] = QStringLiteral("Player %1").arg(k + 1);
        for (int p = 0; p < 6; ++p)
            numbers[size_t(k)][size_t(p)] = QString::number(k * 4 + p + 1);
    }
    QFile f(name);
    f.open(QIODevice::WriteOnly);
    f.write(NumbersFileText(names, numbers, 49).toUtf8());
}

void BM_CheckTenGroups(benchmark::State &state)
{
    AppFixture app;
    TempWorkDir dir;
    // The file is written before the window is shown, since showing it loads the groups from the
    // file.
    writeSample(kNumbersFileName);
    std::unique_ptr<TMainForm> form(makeMainForm());
    form->show();
    // Only the click is timed: the draw and bonus are typed once, so each iteration checks all ten
    // groups against the same six numbers.
    const char *draw[] = {"3", "9", "14", "22", "31", "40"};
    for (int i = 1; i <= 6; ++i)
        form->DrawEdit(i)->SetText(QString::fromLatin1(draw[i - 1]));
    form->BonusEdit->SetText(QStringLiteral("5"));
    for (auto _ : state)
        form->CheckBtn->click();
}
BENCHMARK(BM_CheckTenGroups);

void BM_LoadNumbersFile(benchmark::State &state)
{
    TempWorkDir dir;
    writeSample(kNumbersFileName);
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadNumbersFile(kNumbersFileName));
}
BENCHMARK(BM_LoadNumbersFile);

void BM_SaveNumbersFile(benchmark::State &state)
{
    TempWorkDir dir;
    GroupNameList names;
    GroupNumberRows numbers;
    // Names and numbers stay empty, so each iteration times building the text and writing it, not
    // filling the groups.
    for (auto _ : state)
        WriteFileAtomically(kNumbersFileName, NumbersFileText(names, numbers, 49).toUtf8());
}
BENCHMARK(BM_SaveNumbersFile);

void BM_LoadHostile100MB(benchmark::State &state)
{
    TempWorkDir dir;
    {
        // 100 MB of lines that look like keys but are not, and one real key at the end
        QFile f(kNumbersFileName);
        f.open(QIODevice::WriteOnly);
        // Each line is 99 bytes, so a block is 990,000 bytes, and the loop writes 102 blocks (just
        // over 100 MB) before the real key.
        const QByteArray line = QByteArray("Name1x=") + QByteArray(90, 'v') + "\r\n";
        QByteArray block;
        for (int i = 0; i < 10000; ++i)
            block += line;
        while (f.size() < 100 * 1000 * 1000)
            f.write(block);
        f.write("LottoNumber=49");
    }
    for (auto _ : state) {
        const NumbersFileContent content = ReadNumbersFile(kNumbersFileName);
        // The key comes after every decoy line, so finding it shows the reader went through the
        // whole file.
        if (content.lottoNumber != QStringLiteral("49"))
            state.SkipWithError("LottoNumber not found");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 100 * 1000 * 1000);
}
BENCHMARK(BM_LoadHostile100MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
