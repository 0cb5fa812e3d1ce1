// Numbers.txt: reading, the load at show, the save at close, and their failures.
#include "TestSupport.h"

#include "groups/NumberGroups.h"
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file as the program writes it, with every value distinct.
QByteArray sampleFile(const QString &lotto = QStringLiteral("49"))
{
    GroupNameList names;
    GroupNumberRows numbers;
    for (int k = 0; k < 10; ++k) {
        names[size_t(k)] = QStringLiteral("N%1").arg(k + 1);
        for (int p = 0; p < 6; ++p)
            numbers[size_t(k)][size_t(p)] = QString::number((k + 1) * 10 + p + 1);
    }
    QStringList lines = NumbersFileLines(names, numbers, 0);
    lines.last() = QStringLiteral("LottoNumber=") + lotto;
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

} // namespace

class TestNumbersFile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { m_app = std::make_unique<AppFixture>(); }
    void cleanupTestCase() { m_app.reset(); }
    void init()
    {
        m_dir = std::make_unique<TempWorkDir>();
        m_app->messages.clear();
        SetWriteFaultForTesting(WriteFault::None);
    }
    void cleanup()
    {
        SetWriteFaultForTesting(WriteFault::None);
        m_dir.reset();
    }

    void lookup_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addRow("plain") << QByteArray("Name1=Ann") << "Name1" << "Ann";
        QTest::addRow("small letters") << QByteArray("name1=Ann") << "Name1" << "Ann";
        QTest::addRow("capitals") << QByteArray("NUMBER3B=7") << "Number3b" << "7";
        QTest::addRow("blank before key") << QByteArray(" Name1=Ann") << "Name1" << "";
        QTest::addRow("blank before =") << QByteArray("Name1 =Ann") << "Name1" << "";
        QTest::addRow("first of two") << QByteArray("Name1=A\r\nName1=B") << "Name1" << "A";
        QTest::addRow("value holds =") << QByteArray("Name1=a=b=") << "Name1" << "a=b=";
        QTest::addRow("leading blank kept") << QByteArray("Name1= Ann ") << "Name1" << " Ann ";
        QTest::addRow("empty value") << QByteArray("Name1=\r\nName1=B") << "Name1" << "";
        QTest::addRow("missing") << QByteArray("Name2=B") << "Name1" << "";
        QTest::addRow("LF only") << QByteArray("x\nName1=A\nName2=B\n") << "Name2" << "B";
        QTest::addRow("CR only") << QByteArray("x\rName1=A\rName2=B") << "Name2" << "B";
        QTest::addRow("CR LF keeps no CR") << QByteArray("Name1=A\r\nName2=B\r\n") << "Name1" << "A";
        QTest::addRow("text after NUL ignored") << QByteArray("Name1=A\r\nName2=B\0Name3=C\r\n", 25) << "Name3" << "";
        QTest::addRow("NUL ends value") << QByteArray("Name2=B\0C", 9) << "Name2" << "B";
        QTest::addRow("no line end at end") << QByteArray("Name1=A\r\nName2=B") << "Name2" << "B";
        QTest::addRow("windows-1252 value") << QByteArray("Name1=J\xf6rg") << "Name1" << "J\u00f6rg";
        QTest::addRow("utf-8 value") << QByteArray("Name1=J\xc3\xb6rg") << "Name1" << "J\u00f6rg";
        QTest::addRow("no = never matches") << QByteArray("Name1\r\nName1=A") << "Name1" << "A";
        QTest::addRow("lotto number") << QByteArray("lottonumber=$31") << "LottoNumber" << "$31";
        QTest::addRow("byte order mark skipped") << QByteArray("\xef\xbb\xbfName1=Ann") << "Name1" << "Ann";
        QTest::addRow("half a mark is text") << QByteArray("\xef\xbbName1=Ann") << "Name1" << "";
        QTest::addRow("mark on a later line is text") << QByteArray("x\n\xef\xbb\xbfName1=Ann") << "Name1" << "";
        QTest::addRow("mark starting a value kept") << QByteArray("Name1=\xef\xbb\xbf" "Ann") << "Name1" << QChar(0xFEFF) + QStringLiteral("Ann");
    }
    void lookup()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, value);
        writeFile(QStringLiteral("Numbers.txt"), content);
        const NameValueRead read = ReadNameValueFile(QStringLiteral("Numbers.txt"), {key}, kMaxValueLength);
        QCOMPARE(read.result, NameValueRead::Result::Read);
        QCOMPARE(read.values.value(key), value);
    }

    void loadAtShowFillsEverything()
    {
        QByteArray file = sampleFile(QStringLiteral(" 049"));
        file.replace("Name3=N3", "Name3=TwelveChars!");
        writeFile(QStringLiteral("Numbers.txt"), file);
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QVERIFY(m_app->messages.empty());
        QCOMPARE(MainFormProbe::maxNumber(*form), 49);
        QCOMPARE(form->MaxLottoEdit->Text(), QStringLiteral("49"));
        QCOMPARE(form->NameEdit(1)->Text(), QStringLiteral("N1"));
        QCOMPARE(form->NameEdit(3)->Text(), QStringLiteral("TwelveChars!")); // past the typing limit
        QCOMPARE(form->NumberEdit(10, 6)->Text(), QStringLiteral("106"));
        QCOMPARE(form->NumberEdit(2, 1)->Text(), QStringLiteral("21"));
        QCOMPARE(form->NameLabel(3)->Caption(), QStringLiteral("TwelveChars!"));
        QCOMPARE(MainFormProbe::groupNumbers(*form)[4][2], QStringLiteral("53"));
    }

    void missingFileKeepsDefaultsAndIsWrittenAtClose()
    {
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Cannot open file Numbers.txt."));
        QCOMPARE(m_app->messages[0].caption, QStringLiteral("Quillora"));
        QCOMPARE(m_app->messages[0].flags, unsigned(MB_OK | MB_ICONSTOP));
        QVERIFY(form->isVisible());
        QCOMPARE(form->NameEdit(1)->Text(), QStringLiteral("Name Here"));
        QCOMPARE(form->MaxLottoEdit->Text(), QStringLiteral("20"));
        QCOMPARE(form->NameLabel(1)->Caption(), QStringLiteral("Group 1"));
        QVERIFY(form->close());

        const QByteArray saved = readFile(QStringLiteral("Numbers.txt"));
        const QList<QByteArray> lines = saved.split('\n');
        QCOMPARE(lines.size(), 73);
        for (int i = 0; i < 72; ++i)
            QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());
        QVERIFY(!saved.endsWith('\n') && !saved.endsWith('\r'));
        QCOMPARE(lines[2], QByteArray("Name1=Name Here\r"));
        QCOMPARE(lines[3], QByteArray("Number1=\r"));
        QCOMPARE(lines[72], QByteArray("LottoNumber=0"));
        // the memo shows what was written
        QCOMPARE(form->ResultsMemo->Text().toUtf8(), saved);
    }

    void badLottoNumberKeepsTheGroups_data()
    {
        QTest::addColumn<QString>("lotto");
        QTest::addRow("trailing blank") << "49 ";
        QTest::addRow("empty") << "";
        QTest::addRow("letters") << "many";
    }
    void badLottoNumberKeepsTheGroups()
    {
        QFETCH(QString, lotto);
        writeFile(QStringLiteral("Numbers.txt"), sampleFile(lotto));
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("'%1' is not a valid integer value.").arg(lotto));
        QCOMPARE(form->NameEdit(2)->Text(), QStringLiteral("N2"));
        QCOMPARE(MainFormProbe::maxNumber(*form), 0);
        QCOMPARE(form->MaxLottoEdit->Text(), QStringLiteral("20"));
        QCOMPARE(form->NameLabel(2)->Caption(), QStringLiteral("Group 2"));
        // the next page change shows the names
        form->PageControl1->setCurrentIndex(2);
        QCOMPARE(form->NameLabel(2)->Caption(), QStringLiteral("N2"));
    }

    void missingKeysEmptyTheirValues()
    {
        writeFile(QStringLiteral("Numbers.txt"), "Name2=Bo\nNumber1a=5\nLottoNumber=+7");
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QVERIFY(m_app->messages.empty());
        QCOMPARE(form->NameEdit(1)->Text(), QString());
        QCOMPARE(form->NameEdit(2)->Text(), QStringLiteral("Bo"));
        QCOMPARE(form->NumberEdit(2, 1)->Text(), QStringLiteral("5"));
        QCOMPARE(MainFormProbe::maxNumber(*form), 7);
    }

    void saveThenLoadGivesTheSameValues()
    {
        const QStringList awkward{QString(), QStringLiteral("a=b"), QStringLiteral(" lead"), QStringLiteral("trail "),
                                  QStringLiteral("Jörg Æøå €"), QStringLiteral("A name far longer than ten"),
                                  QStringLiteral("日本語"), QStringLiteral("="),
                                  // a text view gives these back as a space and line breaks
                                  QStringLiteral("no\u00a0break"), QStringLiteral("line\u2028sep"),
                                  QStringLiteral("para\u2029sep")};
        {
            writeFile(QStringLiteral("Numbers.txt"), sampleFile());
            std::unique_ptr<TMainForm> form(makeMainForm());
            form->show();
            int i = 0;
            for (int k = 1; k <= 10; ++k) {
                form->NameEdit(k)->SetText(awkward[i++ % awkward.size()]);
                for (int p = 1; p <= 6; ++p)
                    form->NumberEdit(k, p)->SetText(awkward[i++ % awkward.size()]);
            }
            form->MaxLottoEdit->SetText(QStringLiteral("-3"));
            form->SpeedButton1->click(); // stores -3, refused for the pick
            QCOMPARE(MainFormProbe::maxNumber(*form), -3);
            QVERIFY(form->close());
            m_expectedNames = MainFormProbe::groupNames(*form);
            m_expectedNumbers = MainFormProbe::groupNumbers(*form);
        }
        std::unique_ptr<TMainForm> again(makeMainForm());
        again->show();
        QCOMPARE(MainFormProbe::maxNumber(*again), -3);
        for (int k = 1; k <= 10; ++k) {
            QCOMPARE(again->NameEdit(k)->Text(), m_expectedNames[size_t(k - 1)]);
            for (int p = 1; p <= 6; ++p)
                QCOMPARE(again->NumberEdit(k, p)->Text(), m_expectedNumbers[size_t(k - 1)][size_t(p - 1)]);
        }
    }

    void failedSaveKeepsWindowAndOldFile_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("message");
        QTest::addRow("cannot create") << int(WriteFault::Create) << "Cannot create file Numbers.txt.";
        QTest::addRow("short write") << int(WriteFault::Write) << "Stream write error.";
        QTest::addRow("cannot replace") << int(WriteFault::Replace) << "Cannot create file Numbers.txt.";
    }
    void failedSaveKeepsWindowAndOldFile()
    {
        QFETCH(int, fault);
        QFETCH(QString, message);
        const QByteArray old = sampleFile();
        writeFile(QStringLiteral("Numbers.txt"), old);
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        form->NameEdit(1)->SetText(QStringLiteral("Changed"));
        SetWriteFaultForTesting(WriteFault(fault));
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, message);
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), old);
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"Numbers.txt"}); // nothing left beside it
        QVERIFY(form->ResultsMemo->Text().contains(QStringLiteral("Name1=Changed")));

        // the cause gone, the next close saves
        SetWriteFaultForTesting(WriteFault::None);
        QVERIFY(form->close());
        QVERIFY(readFile(QStringLiteral("Numbers.txt")).contains("Name1=Changed\r\n"));
    }

    void unreadableFileIsNotOverwritten()
    {
        QVERIFY(QDir().mkdir(QStringLiteral("Numbers.txt"))); // a folder cannot be read as the file
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Cannot open file Numbers.txt."));
        QVERIFY(form->close());
        QCOMPARE(m_app->messages.size(), size_t(1));
        QVERIFY(QFileInfo(QStringLiteral("Numbers.txt")).isDir());
    }

    // A link to /dev/zero once had the save replace the device with a file.
    // Pipes stand in for devices here: anyone may make one, and a fault
    // cannot harm the machine.
    void nonFilesAreNeitherReadNorReplaced_data()
    {
        QTest::addColumn<bool>("throughLink");
        QTest::addRow("pipe") << false;
        QTest::addRow("link to a pipe") << true;
    }
    void nonFilesAreNeitherReadNorReplaced()
    {
        QFETCH(bool, throughLink);
        const QString pipe = throughLink ? QStringLiteral("pipe") : QStringLiteral("Numbers.txt");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        if (throughLink)
            QVERIFY(QFile::link(pipe, QStringLiteral("Numbers.txt")));
        const auto isPipe = [&] {
            struct stat st {};
            return ::lstat(QFile::encodeName(pipe).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
        };

        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show(); // would block in the open
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Cannot open file Numbers.txt."));
        QVERIFY(form->close()); // unread, so not written
        QCOMPARE(m_app->messages.size(), size_t(1));
        QVERIFY(isPipe());

        try {
            WriteFileAtomically(QStringLiteral("Numbers.txt"), "x");
            QFAIL("wrote over a pipe");
        } catch (const Exception &e) {
            QCOMPARE(e.Message(), QStringLiteral("Cannot create file Numbers.txt"));
        }
        QVERIFY(isPipe());
    }

    void linkIsWrittenThrough()
    {
        writeFile(QStringLiteral("real.txt"), sampleFile());
        QVERIFY(QFile::link(QStringLiteral("real.txt"), QStringLiteral("Numbers.txt")));
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QVERIFY(m_app->messages.empty());
        form->NameEdit(1)->SetText(QStringLiteral("Linked"));
        QVERIFY(form->close());
        QVERIFY(QFileInfo(QStringLiteral("Numbers.txt")).isSymLink());
        QVERIFY(readFile(QStringLiteral("real.txt")).contains("Name1=Linked\r\n"));
    }

    void closeBeforeShownLeavesTheFile()
    {
        const QByteArray old = sampleFile();
        writeFile(QStringLiteral("Numbers.txt"), old);
        std::unique_ptr<TMainForm> form(makeMainForm());
        QVERIFY(form->close());
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), old);
    }

    void closeBeforeShownWithoutFileWritesIt()
    {
        std::unique_ptr<TMainForm> form(makeMainForm());
        QVERIFY(form->close());
        QVERIFY(readFile(QStringLiteral("Numbers.txt")).endsWith("\r\nLottoNumber=0"));
    }

private:
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<TempWorkDir> m_dir;
    GroupNameList m_expectedNames;
    GroupNumberRows m_expectedNumbers;
};

QTEST_MAIN(TestNumbersFile)
#include "tst_numbersfile.moc"
