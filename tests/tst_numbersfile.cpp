// Numbers.txt: reading, the load at show, the save at close, and their failures.
#include "TestSupport.h"

#include "core/NumberGroups.h"
#include "core/TextFile.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScopeGuard>

#include <filesystem>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#else
#include "windows/WindowsApi.h"
#endif

namespace {

// Writes the bytes with WriteOnly, which truncates any earlier file of that name. A QVERIFY
// failure here returns only from this helper, so the calling test goes on. The QFile closes at the
// end of the scope, so the bytes are on disk before the caller opens the file.
void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Returns the whole content, or an empty array when the file cannot be opened. A missing file, a
// folder and an empty file therefore all compare the same here, so tests that must tell them apart
// use QFileInfo instead.
QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A file as the program writes it, with every value distinct.
QByteArray sampleFile(const QString &lotto = QStringLiteral("49"))
{
    // Builds ten groups. Group k (counted from 1) is named "N<k>", and its number at position p is
    // k*10+p. For example, group 2 position 1 gives 21, and group 10 position 6 gives 106, so
    // every value in the file is distinct.
    GroupNameList names;
    GroupNumberRows numbers;
    for (int k = 0; k < 10; ++k) {
        names[size_t(k)] = QStringLiteral("N%1").arg(k + 1);
        for (int p = 0; p < 6; ++p)
            numbers[size_t(k)][size_t(p)] = QString::number((k + 1) * 10 + p + 1);
    }
    // NumbersFileLines writes a lotto value of 0 on the last line. That line is then overwritten
    // with the requested lotto text, so this helper relies on LottoNumber being the file's last
    // line.
    QStringList lines = NumbersFileLines(names, numbers, 0);
    lines.last() = QStringLiteral("LottoNumber=") + lotto;
    // The lines are joined with CR LF and there is no line end after the last one. This is the
    // same shape as a saved file, so whole-byte comparisons against a file the program wrote can
    // succeed.
    return lines.join(QStringLiteral("\r\n")).toUtf8();
}

// The side copies in the working folder.
QStringList sideCopies()
{
    // Lists only regular files in the working folder whose names match the wildcard. The "*"
    // absorbs whatever the program puts between the brackets, so tests count and read the copies
    // without predicting their names.
    return QDir().entryList({QStringLiteral("Numbers (not saved *).txt")}, QDir::Files);
}

// A file's or a link's modification time, some seconds ago.
bool makeOlder(const QString &name, int seconds)
{
#ifdef Q_OS_UNIX
    // The access time and the modification time are both set to the same moment, in whole seconds.
    // AT_FDCWD resolves the name against the working folder. AT_SYMLINK_NOFOLLOW changes the
    // link's own times, so a leftover link can be aged without touching its target.
    const timespec when{::time(nullptr) - seconds, 0};
    const timespec times[2] = {when, when};
    return ::utimensat(AT_FDCWD, QFile::encodeName(name).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
#else
    // a folder too, and a link itself
    const HANDLE h = ::CreateFileW(reinterpret_cast<const wchar_t *>(name.utf16()), FILE_WRITE_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // The open fails for a missing name, and the helper then reports false so the caller's QVERIFY
    // fails.
    if (h == INVALID_HANDLE_VALUE)
        return false;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    // FILETIME counts 100-nanosecond units in two 32-bit halves. Joining them in a ULARGE_INTEGER
    // allows one 64-bit subtraction: 120 seconds is 1,200,000,000 units.
    ULARGE_INTEGER t{};
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= ULONGLONG(seconds) * 10000000ULL;
    const FILETIME when{t.LowPart, t.HighPart};
    // A null creation time leaves that time unchanged, while the last access and last write times
    // both get the aged moment.
    const bool ok = ::SetFileTime(h, nullptr, &when, &when);
    ::CloseHandle(h);
    return ok;
#endif
}

// Gives the start it was given and then one byte without end.
class EndlessDevice : public QIODevice {
public:
    // The device opens itself at construction, so a reader can use it at once. Unbuffered makes
    // every read go straight to readData, which means given() counts what the reader asked for and
    // not some read-ahead of QIODevice.
    EndlessDevice(QByteArray start, char fill) : m_start(std::move(start)), m_fill(fill)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // A sequential device has no size and cannot seek, so a reader cannot learn the length in
    // advance and must stop by its own counting.
    bool isSequential() const override { return true; }
    qint64 given() const { return m_given; }

protected:
    // Every requested byte is filled and the count returned is always max, so the device never
    // signals an end or an error. For example, with start "Name1=" a first read of 10 bytes gives
    // "Name1=" and four fill bytes, and m_given becomes 10.
    qint64 readData(char *out, qint64 max) override
    {
        for (qint64 i = 0; i < max; ++i, ++m_given)
            out[i] = m_given < m_start.size() ? m_start[m_given] : m_fill;
        return max;
    }
    // Writing is refused with -1, the QIODevice error value.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_start;
    char m_fill;
    // The total number of bytes handed out. It also serves as the read position within m_start.
    qint64 m_given = 0;
};

} // namespace

class TestNumbersFile : public QObject {
    Q_OBJECT
private slots:
    // a new application object for each test: one whose session ended stays so
    void init()
    {
        // The application fixture is made first and the temporary working folder after it. The
        // test switches come last, so each starts fresh for every test function and data row.
        m_app = std::make_unique<AppFixture>();
        m_dir = std::make_unique<TempWorkDir>();
        m_switches = std::make_unique<TestSwitches>();
    }
    void cleanup()
    {
        // The teardown runs in the reverse order of init. The working folder is removed only once
        // the application object is gone.
        m_switches.reset();
        m_app.reset();
        m_dir.reset();
    }

    // Each row writes the content as Numbers.txt and asks for one key. Together the rows fix the
    // rules: keys match without regard to case, and a blank before the key or before "=" stops a
    // match. The first matching line wins, and the value is everything after the first "=" with
    // its blanks kept. CR LF, LF or CR each end a line, a NUL ends the text, and a byte order mark
    // is skipped only at the very start of the file.
    void lookup_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addRow("plain") << QByteArray("Name1=Ann") << "Name1"
                               << "Ann";
        QTest::addRow("small letters") << QByteArray("name1=Ann") << "Name1"
                                       << "Ann";
        QTest::addRow("capitals") << QByteArray("NUMBER3B=7") << "Number3b"
                                  << "7";
        QTest::addRow("blank before key") << QByteArray(" Name1=Ann") << "Name1"
                                          << "";
        QTest::addRow("blank before =") << QByteArray("Name1 =Ann") << "Name1"
                                        << "";
        QTest::addRow("first of two") << QByteArray("Name1=A\r\nName1=B") << "Name1"
                                      << "A";
        QTest::addRow("value holds =") << QByteArray("Name1=a=b=") << "Name1"
                                       << "a=b=";
        QTest::addRow("leading blank kept") << QByteArray("Name1= Ann ") << "Name1"
                                            << " Ann ";
        // The first Name1 line, though its value is empty, still wins over the second. An empty
        // value therefore counts as found, not as missing.
        QTest::addRow("empty value") << QByteArray("Name1=\r\nName1=B") << "Name1"
                                     << "";
        QTest::addRow("missing") << QByteArray("Name2=B") << "Name1"
                                 << "";
        QTest::addRow("LF only") << QByteArray("x\nName1=A\nName2=B\n") << "Name2"
                                 << "B";
        QTest::addRow("CR only") << QByteArray("x\rName1=A\rName2=B") << "Name2"
                                 << "B";
        QTest::addRow("CR LF keeps no CR") << QByteArray("Name1=A\r\nName2=B\r\n") << "Name1"
                                           << "A";
        // The explicit length keeps the bytes after the NUL inside the array. Without it, the
        // QByteArray constructor stops at the first NUL and the row would not test anything past
        // it.
        QTest::addRow("text after NUL ignored") << QByteArray("Name1=A\r\nName2=B\0Name3=C\r\n", 25) << "Name3"
                                                << "";
        QTest::addRow("NUL ends value") << QByteArray("Name2=B\0C", 9) << "Name2"
                                        << "B";
        QTest::addRow("no line end at end") << QByteArray("Name1=A\r\nName2=B") << "Name2"
                                            << "B";
        // The single byte after J is not valid UTF-8, so the value is decoded in the 8-bit code
        // page the row names. The result is the same text that the next row gives from its
        // two-byte UTF-8 form.
        QTest::addRow("windows-1252 value") << QByteArray("Name1=J\xf6rg") << "Name1"
                                            << "J\u00f6rg";
        QTest::addRow("utf-8 value") << QByteArray("Name1=J\xc3\xb6rg") << "Name1"
                                     << "J\u00f6rg";
        // A line without "=" is skipped rather than taken as an empty value, so the later Name1=A
        // line supplies the value.
        QTest::addRow("no = never matches") << QByteArray("Name1\r\nName1=A") << "Name1"
                                            << "A";
        QTest::addRow("lotto number") << QByteArray("lottonumber=$31") << "LottoNumber"
                                      << "$31";
        QTest::addRow("byte order mark skipped") << QByteArray("\xef\xbb\xbfName1=Ann") << "Name1"
                                                 << "Ann";
        // Two of the three mark bytes are not a mark, so they stay as text in front of the key and
        // the line no longer starts with Name1.
        QTest::addRow("half a mark is text") << QByteArray("\xef\xbbName1=Ann") << "Name1"
                                             << "";
        QTest::addRow("mark on a later line is text") << QByteArray("x\n\xef\xbb\xbfName1=Ann") << "Name1"
                                                      << "";
        // The literal is split because a hex escape takes every hex digit after it, so "\xbfAnn"
        // would not be the three mark bytes followed by Ann. A mark after "=" is kept in the value
        // as U+FEFF.
        QTest::addRow("mark starting a value kept") << QByteArray("Name1=\xef\xbb\xbf"
                                                                  "Ann")
                                                    << "Name1" << QChar(0xFEFF) + QStringLiteral("Ann");
    }
    // Every row must read successfully, including the row whose key is absent. A key not found
    // compares as an empty string, so the "missing" row and the "empty value" row check the same
    // outcome in different ways.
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
        // The lotto text " 049" has a leading blank and a leading zero, and it is still accepted.
        // The edit then shows it rewritten as 49.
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
        // The name label on the group page takes the loaded name at show, not only the edit does.
        QCOMPARE(form->NameLabel(3)->Caption(), QStringLiteral("TwelveChars!"));
        // groupNumbers is indexed from zero, so [4][2] is group 5 position 3, which is 5*10+3 =
        // 53.
        QCOMPARE(MainFormProbe::groupNumbers(*form)[4][2], QStringLiteral("53"));
    }

    void missingFileKeepsDefaultsAndIsWrittenAtClose()
    {
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        // Without a file, exactly one box appears, with an OK button and a stop icon. The window
        // still shows, with the layout's default texts.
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
        // The saved file has two lines before the groups, ten groups of a name and six numbers
        // each, and LottoNumber: 2 + 70 + 1 = 73 lines. Splitting on LF therefore gives 73 pieces,
        // the first 72 ending in CR.
        QCOMPARE(lines.size(), 73);
        for (int i = 0; i < 72; ++i)
            QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());
        QVERIFY(!saved.endsWith('\n') && !saved.endsWith('\r'));
        // Name1 keeps the default name text, while the number edits start empty.
        QCOMPARE(lines[2], QByteArray("Name1=Name Here\r"));
        QCOMPARE(lines[3], QByteArray("Number1=\r"));
        // The edit shows 20, yet 0 is written. The save writes the stored maximum, which stays 0
        // when nothing was loaded, and not the edit's text.
        QCOMPARE(lines[72], QByteArray("LottoNumber=0"));
        // the memo shows what was written
        QCOMPARE(form->ResultsMemo->Text().toUtf8(), saved);
    }

#ifdef QUILLORA_FIRST_NUMBERS
    // The file the launcher puts in place for a first start: the window
    // comes up without a word, showing what it shows without a file (the
    // layout's defaults), and a close with nothing changed writes the same
    // bytes back.
    void firstStartFileHoldsTheWindowsDefaults()
    {
        // Collects every shown text in a fixed order: the lotto edit, then each group's name
        // followed by its numbers. Comparing two of these lists checks both the values and their
        // places.
        const auto shown = [](const TMainForm &form) {
            QStringList texts{form.MaxLottoEdit->Text()};
            for (int k = 1; k <= kGroupCount; ++k) {
                texts << form.NameEdit(k)->Text();
                for (int p = 1; p <= kNumbersPerGroup; ++p)
                    texts << form.NumberEdit(k, p)->Text();
            }
            return texts;
        };
        // A start without a file gives the defaults and the one "cannot open" box. The messages
        // are then cleared, so the second start can be checked to raise none.
        std::unique_ptr<TMainForm> bare(makeMainForm());
        bare->show();
        QCOMPARE(m_app->messages.size(), size_t(1));
        const QStringList defaults = shown(*bare);
        bare.reset();
        m_app->messages.clear();

        const QByteArray first = readFile(QStringLiteral(QUILLORA_FIRST_NUMBERS));
        QVERIFY(!first.isEmpty());
        writeFile(QStringLiteral("Numbers.txt"), first);
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QVERIFY(m_app->messages.empty());
        QCOMPARE(shown(*form), defaults);
        QVERIFY(form->close());
        // Byte equality after an unchanged close shows that the launcher's file already holds
        // exactly what a save of the defaults writes.
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), first);
    }
#endif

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
        // The box quotes the refused value exactly as the file held it, for example "49 " with its
        // trailing blank, or empty quotes for the empty row.
        QCOMPARE(m_app->messages[0].text, QStringLiteral("'%1' is not a valid integer value.").arg(lotto));
        QCOMPARE(form->NameEdit(2)->Text(), QStringLiteral("N2"));
        // The groups still load while the lotto value is refused. The stored maximum stays 0 and
        // the edit keeps its default of 20.
        QCOMPARE(MainFormProbe::maxNumber(*form), 0);
        QCOMPARE(form->MaxLottoEdit->Text(), QStringLiteral("20"));
        QCOMPARE(form->NameLabel(2)->Caption(), QStringLiteral("Group 2"));
        // the next page change shows the names
        form->PageControl1->setCurrentIndex(2);
        // The label, left at "Group 2" at show, takes the loaded name only once the page changes.
        QCOMPARE(form->NameLabel(2)->Caption(), QStringLiteral("N2"));
    }

    void missingKeysEmptyTheirValues()
    {
        // This file uses LF only and has most keys absent. Number1a is the first number of the
        // second group: group 1's keys carry no letter, group 2's carry "a", and group 3's carry
        // "b", as Number3b filling NumberEdit(3, 3) shows further down. "+7" is accepted as 7.
        writeFile(QStringLiteral("Numbers.txt"), "Name2=Bo\nNumber1a=5\nLottoNumber=+7");
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QVERIFY(m_app->messages.empty());
        // A key absent from a file that was read empties its edit rather than leaving the default
        // "Name Here", and no box is shown.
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
            // The eleven awkward strings are cycled over the 70 edits through i modulo 11, so each
            // string lands in several name and number positions.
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
            // The expected values are taken from what the window stored at the close, not from the
            // awkward list. This is because the text view can hand some characters back changed.
            m_expectedNames = MainFormProbe::groupNames(*form);
            m_expectedNumbers = MainFormProbe::groupNumbers(*form);
        }
        // A new window reads the file the first one wrote, so every edit and the negative maximum
        // must come back equal.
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
        // The three faults hit the save at different points. Both the create fault and the replace
        // fault surface as the same "Cannot create" text.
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
        // A failed save refuses the close. The window stays, one box says why, and the old bytes
        // are untouched.
        QVERIFY(!form->close());
        QVERIFY(form->isVisible());
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, message);
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), old);
        // Hidden files are listed too, so a temporary file left by the failed save would show up
        // here.
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden), QStringList{"Numbers.txt"}); // nothing left beside it
        // The memo already shows the text the save tried to write, even though it did not reach
        // the file.
        QVERIFY(form->ResultsMemo->Text().contains(QStringLiteral("Name1=Changed")));

        // the cause gone, the next close saves
        SetWriteFaultForTesting(WriteFault::None);
        QVERIFY(form->close());
        QVERIFY(readFile(QStringLiteral("Numbers.txt")).contains("Name1=Changed\r\n"));
    }

    void unreadableFileIsNotOverwritten()
    {
        // A folder named Numbers.txt cannot be opened as the file, which sends the start down the
        // same path as a missing file.
        QVERIFY(QDir().mkdir(QStringLiteral("Numbers.txt"))); // a folder cannot be read as the file
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Cannot open file Numbers.txt."));
        // The close succeeds with no second box and the folder stays. A file that could not be
        // read is not written when nothing was typed.
        QVERIFY(form->close());
        QCOMPARE(m_app->messages.size(), size_t(1));
        QVERIFY(QFileInfo(QStringLiteral("Numbers.txt")).isDir());
    }

#ifdef Q_OS_UNIX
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
        // When throughLink is set, the fifo is named "pipe" and Numbers.txt is a symbolic link to
        // it. Otherwise Numbers.txt is the fifo itself.
        const QString pipe = throughLink ? QStringLiteral("pipe") : QStringLiteral("Numbers.txt");
        QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
        if (throughLink)
            QVERIFY(QFile::link(pipe, QStringLiteral("Numbers.txt")));
        // lstat on the fifo's own name checks that the fifo itself still exists as a fifo, and has
        // not been replaced by a regular file.
        const auto isPipe = [&] {
            struct stat st {};
            return ::lstat(QFile::encodeName(pipe).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
        };

        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show(); // would block in the open
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Cannot open file Numbers.txt."));
        // No second box comes, and the pipe is unchanged.
        QVERIFY(form->close()); // unread, so not written
        QCOMPARE(m_app->messages.size(), size_t(1));
        QVERIFY(isPipe());

        // Calling the writer directly must throw rather than return. The exception's text has no
        // final period, unlike the box's text.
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
        // After the save Numbers.txt is still a link, and the target holds the new text. The save
        // replaces the file behind the link, not the link itself.
        QVERIFY(QFileInfo(QStringLiteral("Numbers.txt")).isSymLink());
        QVERIFY(readFile(QStringLiteral("real.txt")).contains("Name1=Linked\r\n"));
    }
#endif

    void closeBeforeShownLeavesTheFile()
    {
        const QByteArray old = sampleFile();
        writeFile(QStringLiteral("Numbers.txt"), old);
        std::unique_ptr<TMainForm> form(makeMainForm());
        // A close before show succeeds and leaves an existing file byte for byte, because no load
        // took place.
        QVERIFY(form->close());
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), old);
    }

    void closeBeforeShownWithoutFileWritesIt()
    {
        std::unique_ptr<TMainForm> form(makeMainForm());
        QVERIFY(form->close());
        // With no file present, a close before show still writes one, and it ends with the
        // unloaded maximum of 0.
        QVERIFY(readFile(QStringLiteral("Numbers.txt")).endsWith("\r\nLottoNumber=0"));
    }

    // Another program put a file there after the window was shown: a backup
    // restored after a first start, or a second copy of the program saving.
    void fileChangedAfterShowIsNotReplacedSilently_data()
    {
        QTest::addColumn<bool>("fileAtShow");
        QTest::addColumn<int>("answer"); // -1: Enter, the default
        QTest::addColumn<QString>("outcome");
        // Each kind of file change gets four answers. An answer is a button index: 0 replaces, 1
        // keeps the file and writes a side copy, and 2 cancels. The value -1 queues no answer, so
        // the fixture takes the default button, which this test checks is 1.
        for (const bool atShow : {false, true}) {
            const char *what = atShow ? "changed by another copy" : "backup restored after a first start";
            QTest::addRow("%s, replace", what) << atShow << 0 << "replaced";
            QTest::addRow("%s, keep", what) << atShow << 1 << "side copy";
            QTest::addRow("%s, Enter", what) << atShow << -1 << "side copy";
            QTest::addRow("%s, cancel", what) << atShow << 2 << "window stays";
        }
    }
    void fileChangedAfterShowIsNotReplacedSilently()
    {
        QFETCH(bool, fileAtShow);
        QFETCH(int, answer);
        QFETCH(QString, outcome);
        if (fileAtShow)
            writeFile(QStringLiteral("Numbers.txt"), sampleFile());
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        // The show's own messages are dropped; without a file at show this is the "cannot open"
        // box. Only the close's boxes are then counted.
        m_app->messages.clear();
        form->NameEdit(1)->SetText(QStringLiteral("Typed"));
        QByteArray other = sampleFile(QStringLiteral("7"));
        other.replace("Name2=N2", "Name2=From elsewhere");
        // Another program's file is written after show, with lotto 7 and a changed Name2. Its
        // groups now differ from what the window shows.
        writeFile(QStringLiteral("Numbers.txt"), other);
        if (answer >= 0)
            m_app->answers.push_back(answer);

        const bool closed = form->close();
        QVERIFY(!m_app->messages.empty());
        const MessageRecord question = m_app->messages[0];
        QCOMPARE(question.caption, QStringLiteral("Quillora"));
        QCOMPARE(question.flags, unsigned(MB_ICONWARNING));
        // The question's first sentence depends on whether a file was read at show (changed) or
        // absent then (created).
        QCOMPARE(question.text, (fileAtShow ? QStringLiteral("Numbers.txt was changed by another program after "
                                                             "Quillora read it.")
                                            : QStringLiteral("Numbers.txt was created by another program after "
                                                             "Quillora started.")) +
                                    "\n\nReplace it with the groups shown here, or keep it and save the groups shown "
                                    "in a new file beside it?");
        QCOMPARE(question.buttons, (QStringList{"Replace it", "Keep it and save mine beside it", "Cancel"}));
        QCOMPARE(question.defaultButton, 1);
        const QByteArray shown = form->ResultsMemo->Text().toUtf8();
        QVERIFY(shown.contains("Name1=Typed\r\n"));

        if (outcome == "replaced") {
            QVERIFY(closed);
            // After Replace, the file holds exactly what the memo shows, no copy is made, and the
            // question is the only box.
            QCOMPARE(readFile(QStringLiteral("Numbers.txt")), shown);
            QCOMPARE(sideCopies(), QStringList());
            QCOMPARE(m_app->messages.size(), size_t(1));
        } else if (outcome == "side copy") {
            QVERIFY(closed);
            QCOMPARE(readFile(QStringLiteral("Numbers.txt")), other);
            // After Keep, the other program's file stays byte for byte. One side copy holds the
            // memo's text, and a second, informational box names that copy.
            const QStringList copies = sideCopies();
            QCOMPARE(copies.size(), 1);
            QCOMPARE(readFile(copies[0]), shown);
            QCOMPARE(m_app->messages.size(), size_t(2));
            QCOMPARE(m_app->messages[1].text, QStringLiteral("Numbers.txt was left as it is. The groups shown were "
                                                             "saved in \"%1\" beside it; rename that file to "
                                                             "Numbers.txt to use them.")
                                                  .arg(copies[0]));
            QCOMPARE(m_app->messages[1].flags, unsigned(MB_ICONINFORMATION));
        } else {
            QVERIFY(!closed);
            QVERIFY(form->isVisible());
            QCOMPARE(readFile(QStringLiteral("Numbers.txt")), other);
            QCOMPARE(sideCopies(), QStringList());
            QCOMPARE(m_app->messages.size(), size_t(1));
            // and the window still closes when asked again
            m_app->answers.push_back(0);
            QVERIFY(form->close());
            QCOMPARE(readFile(QStringLiteral("Numbers.txt")), shown);
        }
    }

    void twoCopiesOnOneFolderDoNotUndoEachOther()
    {
        writeFile(QStringLiteral("Numbers.txt"), sampleFile());
        std::unique_ptr<TMainForm> first(makeMainForm());
        first->show();
        std::unique_ptr<TMainForm> second(makeMainForm());
        second->show();
        first->NameEdit(1)->SetText(QStringLiteral("First's change"));
        QVERIFY(first->close());
        // The first window finds the file as it read it, so it saves without any box.
        QVERIFY(m_app->messages.empty());
        const QByteArray firsts = readFile(QStringLiteral("Numbers.txt"));
        QVERIFY(firsts.contains("Name1=First's change\r\n"));

        // the second changed nothing, but what it shows is not what is there
        QVERIFY(second->close());
        // The second window changed nothing, but the file no longer holds what it shows. No answer
        // is queued, so the default button keeps the file and writes a side copy, giving two
        // boxes: the question and the information.
        QCOMPARE(m_app->messages.size(), size_t(2));
        QVERIFY(m_app->messages[0].text.startsWith(QStringLiteral("Numbers.txt was changed by another program")));
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), firsts);
        QCOMPARE(sideCopies().size(), 1);
        QCOMPARE(readFile(sideCopies()[0]), second->ResultsMemo->Text().toUtf8());
    }

    // A copy that shows what is on disk already has nothing to lose: no
    // question, no side copy, and the file is left as the other copy wrote it.
    void fileChangedToWhatTheWindowShowsIsLeftAlone()
    {
        writeFile(QStringLiteral("Numbers.txt"), sampleFile());
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        form->NameEdit(4)->SetText(QStringLiteral("Dora"));
        QByteArray same = sampleFile();
        same.replace("Name4=N4", "Name4=Dora");
        // The notice line differs from what the window would write, yet no question comes. The
        // check compares the groups, not the whole bytes.
        same.replace(MakersNotice().toUtf8(), "Another notice");
        writeFile(QStringLiteral("Numbers.txt"), same);
        QVERIFY(form->close());
        QVERIFY(m_app->messages.empty());
        // The file stays exactly as the other writer left it, notice included, because nothing
        // shown would be lost.
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), same);
        QCOMPARE(sideCopies(), QStringList());
    }

    // What is typed into a window whose file could not be read must not
    // vanish: the file stays as it is, the groups go beside it.
    void unreadableAtStartThenTyping_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("typed");
        // the last: refused at start, mended by hand before the close
        for (const char *kind : {"folder", "value too long", "readable by the close"}) {
            QTest::addRow("%s, typed", kind) << kind << true;
            QTest::addRow("%s, nothing typed", kind) << kind << false;
        }
    }
    void unreadableAtStartThenTyping()
    {
        QFETCH(QString, kind);
        QFETCH(bool, typed);
        QByteArray refused;
        if (kind == "folder") {
            QVERIFY(QDir().mkdir(QStringLiteral("Numbers.txt")));
        } else {
            refused = sampleFile();
            // One character past the value limit in Name7 refuses the whole file, so the window
            // shows its defaults.
            refused.replace("Name7=N7", "Name7=" + QByteArray(kMaxValueLength + 1, 'n'));
            writeFile(QStringLiteral("Numbers.txt"), refused);
        }
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(form->NameEdit(7)->Text(), QStringLiteral("Name Here"));
        m_app->messages.clear();
        if (typed)
            form->NumberEdit(2, 3)->SetText(QStringLiteral("17"));
        // Here a readable file is put in place after the refusal. It is still left untouched at
        // the close, because the start refused what it found.
        if (kind == "readable by the close") {
            refused = sampleFile();
            writeFile(QStringLiteral("Numbers.txt"), refused);
        }
        QVERIFY(form->close());

        if (kind == "folder")
            QVERIFY(QFileInfo(QStringLiteral("Numbers.txt")).isDir());
        else
            QCOMPARE(readFile(QStringLiteral("Numbers.txt")), refused);
        const QStringList copies = sideCopies();
        // With nothing typed there is nothing to keep: no copy is made and no box is shown.
        if (!typed) {
            QCOMPARE(copies, QStringList());
            QVERIFY(m_app->messages.empty());
            return;
        }
        QCOMPARE(copies.size(), 1);
        // The copy holds the typed value under Number3a, the key of NumberEdit(2, 3).
        QVERIFY(readFile(copies[0]).contains("\r\nNumber3a=17\r\n"));
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text,
                 QStringLiteral("Numbers.txt could not be read, so it was left as it is. The groups shown were saved "
                                "in \"%1\" beside it; rename that file to Numbers.txt to use them.")
                     .arg(copies[0]));
    }

    // The longest value loads; one character more, and the file is refused
    // as a whole, with a sentence that says why.
    void valueLimitAtLoad_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("message"); // empty: loads
        // The messages give the limit as 32,767 characters. Characters are counted, not bytes, so
        // 32,767 euro signs, which take 98,301 bytes in UTF-8, still load.
        const int limit = kMaxValueLength;
        QTest::addRow("at the limit") << QByteArray("Name6") << QByteArray(limit, 'n') << QString();
        QTest::addRow("at the limit in three-byte characters")
            << QByteArray("Number3b") << QString(limit, QChar(0x20AC)).toUtf8() << QString();
        // a character outside the Basic Multilingual Plane counts once, as a person counts it
        const QString emoji = QStringLiteral("\U0001F600");
        // Each emoji is two UTF-16 units but counts once. At the limit this takes 32,767 × 4 =
        // 131,068 bytes, which is below the 131,133-byte line limit used in the last rows.
        QTest::addRow("at the limit in four-byte characters")
            << QByteArray("Name6") << emoji.repeated(limit).toUtf8() << QString();
        QTest::addRow("one over in four-byte characters")
            << QByteArray("Name6") << emoji.repeated(limit + 1).toUtf8()
            << "Numbers.txt was not loaded: the value of Name6 is 32,768 characters long, and a value may hold at "
               "most 32,767.";
        QTest::addRow("one over") << QByteArray("Name6") << QByteArray(limit + 1, 'n')
                                  << "Numbers.txt was not loaded: the value of Name6 is 32,768 characters long, and a "
                                     "value may hold at most 32,767.";
        // The key is spelled "name1" in the file, but the message names it "Name1": keys are
        // matched without case and reported in their own spelling.
        QTest::addRow("one over in two-byte characters")
            << QByteArray("name1") << QString(limit + 1, QChar(0xE9)).toUtf8()
            << "Numbers.txt was not loaded: the value of Name1 is 32,768 characters long, and a value may hold at "
               "most 32,767.";
        // At 4 MiB the reader stops before the end of the value, so the message says "longer than"
        // and gives no exact length.
        QTest::addRow("far over, reading stops")
            << QByteArray("Number3b") << QByteArray(4 * 1024 * 1024, '7')
            << "Numbers.txt was not loaded: the value of Number3b is longer than 32,767 characters, the most a value "
               "may hold.";
        QTest::addRow("LottoNumber too") << QByteArray("LottoNumber") << QByteArray(limit + 1, '7')
                                         << "Numbers.txt was not loaded: the value of LottoNumber is 32,768 "
                                            "characters long, and a value may hold at most 32,767.";
        QTest::addRow("a line without =") << QByteArray() << QByteArray(4 * 1024 * 1024, 'x')
                                          << "Numbers.txt was not loaded: line 2 is longer than 131,133 bytes, the "
                                             "most a line may hold.";
        QTest::addRow("a line of another key") << QByteArray("Copyright") << QByteArray(4 * 1024 * 1024, 'c')
                                               << "Numbers.txt was not loaded: line 2 is longer than 131,133 bytes, "
                                                  "the most a line may hold.";
    }
    void valueLimitAtLoad()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(QString, message);
        // the long line goes second, in place of the notice
        QList<QByteArray> lines = sampleFile().split('\n');
        // The long line replaces the second line. An empty key makes the value alone a line
        // without "=".
        lines[1] = (key.isEmpty() ? value : key + '=' + value) + '\r';
        const QByteArray file = lines.join('\n');
        writeFile(QStringLiteral("Numbers.txt"), file);
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        if (message.isEmpty()) {
            QVERIFY(m_app->messages.empty());
            const QString expected = QString::fromUtf8(value);
            // Rows that load use either Name6 or Number3b, so the edit checked is NameEdit(6) or
            // NumberEdit(3, 3).
            QCOMPARE(key == "Name6" ? form->NameEdit(6)->Text() : form->NumberEdit(3, 3)->Text(), expected);
            QVERIFY(form->close());
            // A value at the limit is written back in the same bytes it was read in.
            QVERIFY(readFile(QStringLiteral("Numbers.txt")).contains(key + '=' + value + "\r\n"));
            return;
        }
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, message);
        // nothing of it is loaded, and the file is never replaced
        QCOMPARE(form->NameEdit(1)->Text(), QStringLiteral("Name Here"));
        QCOMPARE(form->MaxLottoEdit->Text(), QStringLiteral("20"));
        QVERIFY(form->close());
        // A refused file keeps its exact bytes, even though the close succeeds.
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), file);
    }

    // However long a line, the reader holds at most one line's worth.
    void readingStopsPastTheLimit_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<char>("fill");
        // Each row is an endless line of a different kind: a value after a key, a line without "="
        // after a complete first line, and an unbroken run of letters with no "=" at all.
        QTest::addRow("endless value") << QByteArray("Name1=") << 'v';
        QTest::addRow("endless line without =") << QByteArray("Copyright=\r\n") << 'x';
        QTest::addRow("endless name") << QByteArray() << 'N';
    }
    void readingStopsPastTheLimit()
    {
        QFETCH(QByteArray, start);
        QFETCH(char, fill);
        EndlessDevice device(start, fill);
        const NumbersFileLook look = ReadNumbersFile(device);
        QCOMPARE(look.state, NumbersFileLook::State::Refused);
        // The bound allows one line's limit, plus 64 KiB of slack for the reader's chunked reads,
        // plus the start bytes. This shows that reading stops soon after a line passes its limit.
        QVERIFY2(device.given() <= MaxLineBytes(kMaxValueLength) + 64 * 1024 + start.size(),
                 qPrintable(QString::number(device.given())));
    }

    // A file longer than its 73 lines can be at their longest is refused by
    // its size, and never replaced; bytes after a NUL count too.
    void fileSizeLimitAtLoad_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("message"); // empty: loads
        const qint64 most = MaxFileBytes(73, kMaxValueLength);
        // The file limit for 73 lines is pinned to 9,572,858 bytes, so a change to either limit
        // shows up here first.
        QCOMPARE(most, qint64(9572858));
        QTest::addRow("at the limit") << most << QString();
        QTest::addRow("one byte past") << most + 1
                                       << "Numbers.txt was not loaded: it is 9,572,859 bytes long, and it may hold "
                                          "at most 9,572,858 bytes.";
        // 16 << 30 is 17,179,869,184 bytes. QFile::resize fills the growth with zero bytes.
        QTest::addRow("16 GiB, sparse") << (qint64(16) << 30)
                                        << "Numbers.txt was not loaded: it is 17,179,869,184 bytes long, and it may "
                                           "hold at most 9,572,858 bytes.";
    }
    void fileSizeLimitAtLoad()
    {
        QFETCH(qint64, size);
        QFETCH(QString, message);
        // The NUL ends the text, so a file resized up to the limit still loads as the sample. The
        // zero bytes added after it still count toward the size.
        const QByteArray text = sampleFile() + '\0';
        writeFile(QStringLiteral("Numbers.txt"), text);
        QVERIFY(QFile::resize(QStringLiteral("Numbers.txt"), size));
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        if (message.isEmpty()) {
            QVERIFY(m_app->messages.empty());
            QCOMPARE(form->NameEdit(1)->Text(), QStringLiteral("N1"));
        } else {
            QCOMPARE(m_app->messages.size(), size_t(1));
            QCOMPARE(m_app->messages[0].text, message);
            QCOMPARE(form->NameEdit(1)->Text(), QStringLiteral("Name Here"));
        }
        form->NameEdit(1)->SetText(QStringLiteral("Typed"));
        QVERIFY(form->close());
        if (!message.isEmpty()) {
            // A refused file keeps its size and its first bytes, even though a name was typed
            // before the close.
            QCOMPARE(QFileInfo(QStringLiteral("Numbers.txt")).size(), size);
            QFile file(QStringLiteral("Numbers.txt"));
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.read(text.size()), text);
        }
    }

    // An endless tail after the NUL: the reader stops at the size limit.
    void readingAfterANulStopsAtTheSizeLimit()
    {
        // The sample is followed by a NUL and then endless zero bytes. The reader stops on the
        // size limit, and the message can only say "longer than".
        EndlessDevice device(sampleFile() + '\0', '\0');
        const NumbersFileLook look = ReadNumbersFile(device);
        QCOMPARE(look.state, NumbersFileLook::State::Refused);
        QCOMPARE(
            look.problem,
            QStringLiteral("Numbers.txt was not loaded: it is longer than 9,572,858 bytes, the most it may hold."));
        QVERIFY2(device.given() <= MaxFileBytes(73, kMaxValueLength) + 64 * 1024,
                 qPrintable(QString::number(device.given())));
    }

    void endOfSessionSavesWithoutAsking_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("outcome");
        // An end of session saves directly when the file is as it was read. Otherwise the groups
        // go into a side copy. The exception is a failed save's box: it asks no question, so the
        // session's save retries the file itself.
        QTest::addRow("file unchanged") << "unchanged"
                                        << "saved";
        QTest::addRow("file changed since") << "changed"
                                            << "side copy";
        QTest::addRow("file unreadable") << "unreadable"
                                         << "side copy";
        QTest::addRow("with the question up") << "question"
                                              << "side copy";
        QTest::addRow("with a failed save's box up") << "failed save"
                                                     << "saved";
        QTest::addRow("two signals") << "two signals"
                                     << "side copy";
        QTest::addRow("with the side copy's box up") << "told"
                                                     << "side copy";
    }
    void endOfSessionSavesWithoutAsking()
    {
        QFETCH(QString, situation);
        QFETCH(QString, outcome);
        const QByteArray old = sampleFile();
        if (situation == "unreadable")
            QVERIFY(QDir().mkdir(QStringLiteral("Numbers.txt")));
        else
            writeFile(QStringLiteral("Numbers.txt"), old);
        // made as start-up makes it, the application's main form
        Application->CreateForm(MainForm);
        // The unique_ptr takes ownership of the form that CreateForm placed in MainForm. The
        // end-of-session path reaches that main form.
        std::unique_ptr<TMainForm> form(MainForm);
        form->show();
        m_app->messages.clear();
        form->NameEdit(1)->SetText(QStringLiteral("Typed"));
        QByteArray other = old;
        other.replace("Name9=N9", "Name9=Elsewhere");
        // These four situations make the file differ from what was read, so the session's save
        // cannot replace it.
        if (situation == "changed" || situation == "question" || situation == "two signals" || situation == "told")
            writeFile(QStringLiteral("Numbers.txt"), other);

        if (situation == "question" || situation == "failed save") {
            // the signal comes while the box is up; the box's own answer is
            // then nobody's: "Replace it" here must not replace the file
            m_app->answers.push_back(0);
            // The callback runs as a box comes up. It clears the write fault and ends the session
            // while the box is still waiting for its answer.
            m_app->onMessage = [](const MessageRecord &) {
                SetWriteFaultForTesting(WriteFault::None);
                Application->EndSession();
            };
            if (situation == "failed save")
                SetWriteFaultForTesting(WriteFault::Create);
            // For "failed save", the Create fault makes the close's save fail and raise its box.
            // For "question", the change raises the question. Either way the close returns false,
            // and only that one box is recorded.
            QVERIFY(!form->close());
            QCOMPARE(m_app->messages.size(), size_t(1));
        } else if (situation == "told") {
            // keep it beside, and the signal comes under the box that says where
            m_app->answers.push_back(1);
            // Answer 1 keeps the file and writes a side copy. The session then ends under the
            // informational box that names it.
            m_app->onMessage = [](const MessageRecord &m) {
                if (m.flags == MB_ICONINFORMATION)
                    Application->EndSession();
            };
            QVERIFY(form->close());
            QCOMPARE(m_app->messages.size(), size_t(2));
        } else {
            // Ending the session with no box up. For "two signals" the second call must not make a
            // second copy.
            Application->EndSession();
            if (situation == "two signals")
                Application->EndSession();
            // nobody could have answered a box
            QVERIFY(m_app->messages.empty());
        }
        // Every situation leaves the application terminated.
        QVERIFY(Application->Terminated());

        const QByteArray shown = form->ResultsMemo->Text().toUtf8();
        QVERIFY(shown.contains("Name1=Typed\r\n"));
        if (outcome == "saved") {
            // For a plain save, or a failed save that was retried at the end, the file holds the
            // memo's text and no copy exists.
            QCOMPARE(readFile(QStringLiteral("Numbers.txt")), shown);
            QCOMPARE(sideCopies(), QStringList());
            return;
        }
        if (situation == "unreadable")
            QVERIFY(QFileInfo(QStringLiteral("Numbers.txt")).isDir());
        else
            QCOMPARE(readFile(QStringLiteral("Numbers.txt")), other);
        // one copy, whatever came twice
        QCOMPARE(sideCopies().size(), 1);
        QCOMPARE(readFile(sideCopies()[0]), shown);
    }

    // A signal's save takes the groups as the window showed them, never a
    // paste's steps (it empties each edit before it fills it); what the
    // window did after it is saved again at its end, or, when the end comes
    // first, put beside the file at the last moment.
    void signalDuringAPaste_data()
    {
        QTest::addColumn<bool>("windowEnds");
        QTest::addRow("the window's end saves again") << true;
        QTest::addRow("the last moment puts it beside") << false;
    }
    void signalDuringAPaste()
    {
        QFETCH(bool, windowEnds);
        writeFile(QStringLiteral("Numbers.txt"), sampleFile());
        // Clearing the state of the unattended save before and, through the scope guard, after the
        // test keeps it from leaking between tests, even when a check returns early.
        ForgetUnattendedSaveForTesting();
        const auto forget = qScopeGuard([] { ForgetUnattendedSaveForTesting(); });
        Application->CreateForm(MainForm);
        std::unique_ptr<TMainForm> form(MainForm);
        form->show();
        // the signal comes at the paste's first step
        QMetaObject::Connection once;
        // The connection cuts itself off in its first call. The save therefore runs exactly once,
        // at the paste's first text change, when the edit has just been emptied.
        once = connect(form->NameEdit(1), &QLineEdit::textChanged, this, [&once] {
            disconnect(once);
            QVERIFY(SaveUnattended());
        });
        // The rows are split by tabs and lines. The first row gives a name and six numbers; the
        // second gives a name and one number.
        QGuiApplication::clipboard()->setText(QStringLiteral("Pasted\t1\t2\t3\t4\t5\t6\nSecond\t7\n"));
        // The paste action is found by its text among the edit's child actions, with "&" marking
        // its shortcut letter.
        const QList<QAction *> items = form->NameEdit(1)->findChildren<QAction *>();
        const auto paste = std::find_if(items.begin(), items.end(),
                                        [](QAction *a) { return a->text() == QStringLiteral("Paste &Groups"); });
        QVERIFY(paste != items.end());
        (*paste)->trigger();
        // The paste may finish through the event loop, so the comparison is retried until the last
        // pasted value appears.
        QTRY_COMPARE(form->NumberEdit(2, 1)->Text(), QStringLiteral("7"));
        // as shown before the paste
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), sampleFile());

        // A paste empties the rest of a row it fills, so Number2a is blank though it held 22.
        // Later groups stay as they were, as Name3=N3 shows.
        const auto pasted = [](const QByteArray &file) {
            return file.contains("Name1=Pasted\r\nNumber1=1\r\n") && file.contains("Number6=6\r\n") &&
                   file.contains("Name2=Second\r\nNumber1a=7\r\nNumber2a=\r\n") && file.contains("Name3=N3\r\n");
        };
        if (windowEnds) {
            // The window's end saves again, and the file still holds the signal's save. The pasted
            // groups therefore replace it with no copy.
            Application->EndSession();
            QVERIFY(pasted(readFile(QStringLiteral("Numbers.txt"))));
            QCOMPARE(sideCopies(), QStringList());
            return;
        }
        // Beside writes the changed groups next to the file rather than into it.
        QVERIFY(SaveUnattended(UnattendedSave::Beside));
        // nothing changed since: no second copy
        QVERIFY(SaveUnattended(UnattendedSave::Beside));
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), sampleFile());
        QCOMPARE(sideCopies().size(), 1);
        QVERIFY(pasted(readFile(sideCopies()[0])));
    }

    // What nobody could be told of when it was made is told by the next
    // start in the same folder once its window is on screen, until a box
    // that says so is seen: a side copy made at a logout, the complete file
    // a killed save left.
    void untoldCopiesAreToldAtTheNextStart_data()
    {
        QTest::addColumn<QString>("made");
        QTest::addColumn<bool>("firstBoxSeen");
        QTest::addRow("a side copy at a logout") << "logout" << true;
        QTest::addRow("a killed save's file") << "killed" << true;
        QTest::addRow("the box taken away by a logout") << "killed" << false;
    }
    void untoldCopiesAreToldAtTheNextStart()
    {
        QFETCH(QString, made);
        QFETCH(bool, firstBoxSeen);
        const QByteArray old = sampleFile();
        QByteArray other = old;
        other.replace("Name9=N9", "Name9=Elsewhere");
        writeFile(QStringLiteral("Numbers.txt"), old);
        // Typing and then changing the file before the session ends makes the logout write a side
        // copy.
        if (made == "logout") {
            Application->CreateForm(MainForm);
            std::unique_ptr<TMainForm> form(MainForm);
            form->show();
            form->NameEdit(1)->SetText(QStringLiteral("Typed"));
            writeFile(QStringLiteral("Numbers.txt"), other);
            Application->EndSession();
            QCOMPARE(sideCopies().size(), 1);
        } else {
            // complete, and its writer gone
            writeFile(QStringLiteral(".Numbers.txt.quillora-swap-AbC123"), other);
        }
        // a start in the same folder, as a new process: a new application,
        // and the window's first frame and what comes right after it
        std::vector<MessageRecord> seen;
        // Each call simulates a new process: a new fixture and fresh switches. The test then waits
        // until the window is exposed and turns the event loop once, so a box queued just after
        // the first frame is recorded. Optionally the session ends under any box.
        const auto start = [this, &seen](bool endUnderTheBox) {
            m_app.reset();
            m_app = std::make_unique<AppFixture>();
            TestSwitches::Reset();
            if (endUnderTheBox)
                m_app->onMessage = [](const MessageRecord &) { Application->EndSession(); };
            const std::unique_ptr<TMainForm> form(makeMainForm());
            form->show();
            QTRY_VERIFY(form->windowHandle() && form->windowHandle()->isExposed());
            QTest::qWait(0);
            seen = m_app->messages;
        };
        // A note under the working folder records copies not yet told. It exists only while a box
        // about them has not been seen.
        const QString note = QStringLiteral("state/quillora/.quillora-untold-copies");
        start(!firstBoxSeen);
        // For the killed save, the first start has already turned the swap file into the one side
        // copy.
        QCOMPARE(sideCopies().size(), 1);
        const QString told = QStringLiteral("When Quillora last ended, groups that could not go into Numbers.txt were "
                                            "saved in \"%1\"; put that file in place of Numbers.txt to use them.")
                                 .arg(sideCopies()[0]);
        QCOMPARE(seen.size(), size_t(1));
        QCOMPARE(seen[0].text, told);
        QCOMPARE(seen[0].flags, unsigned(MB_ICONINFORMATION));
        QCOMPARE(QFileInfo::exists(note), !firstBoxSeen);
        if (!firstBoxSeen) {
            // The application exit left by the logout at the box is cleared, so the next start can
            // run and tell again.
            clearApplicationExit();
            start(false);
            QCOMPARE(seen.size(), size_t(1));
            QCOMPARE(seen[0].text, told);
        }
        // told once
        start(false);
        // A box that was seen ends the telling: the third start shows nothing and the note is
        // gone.
        QVERIFY(seen.empty());
        QVERIFY(!QFileInfo::exists(note));
        // what the file held stays; the copy holds what the window or the killed save had
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), made == "logout" ? other : old);
        QCOMPARE(readFile(sideCopies()[0]).contains("Name1=Typed\r\n"), made == "logout");
    }

    // No box waits once the session has ended: nothing is recorded, and
    // modal windows do not come up.
    void noBoxAfterTheEndOfSession()
    {
        Application->EndSession();
        // After the end, MessageBox returns 0 and Choose returns -1, and neither records a
        // message.
        QCOMPARE(Application->MessageBox(QStringLiteral("late"), QStringLiteral("Quillora"), MB_OK), 0);
        QCOMPARE(Application->Choose(QStringLiteral("late?"), QStringLiteral("Quillora"), MB_OK, {"Yes", "No"}, 0, 1),
                 -1);
        QVERIFY(m_app->messages.empty());
        // The hook fails the test if any modal window tries to come up.
        SetModalHookForTesting([](TForm *) {
            QTest::qFail("a modal window came up after the end", __FILE__, __LINE__);
            return int(mrOk);
        });
        TForm box;
        // ShowModal returns mrCancel without showing the form.
        QCOMPARE(box.ShowModal(), int(mrCancel));
        QVERIFY(!box.isVisible());
    }

    // A file in the 8-bit code page is written back in it, an unchanged
    // value byte for byte, as long as every value has bytes there; a UTF-8
    // file stays UTF-8.
    void theFilesCodePageIsKept_data()
    {
        QTest::addColumn<QByteArray>("name1"); // as the file holds it
        QTest::addColumn<QString>("typed");    // into Name2
        QTest::addColumn<QByteArray>("name1Written");
        QTest::addColumn<QByteArray>("name2Written");
        // Both literals are split because "e" is a hex digit: "\xe9e" would be read as one longer
        // escape and not as two characters.
        const QByteArray eightBit("Ren\xe9"
                                  "e");
        const QByteArray utf8("Ren\xc3\xa9"
                              "e");
        QTest::addRow("8-bit, unchanged") << eightBit << "Bea" << eightBit << QByteArray("Bea");
        // Both typed characters have a byte in the 8-bit code page, so the file stays 8-bit. Name1
        // keeps its original bytes.
        QTest::addRow("8-bit, a value that fits")
            << eightBit << "Zo\u00eb \u20ac" << eightBit << QByteArray("Zo\xeb \x80");
        // The first typed character has no byte in the 8-bit code page. The whole file is then
        // written as UTF-8, and Name1 is rewritten in UTF-8 too.
        QTest::addRow("8-bit, a value that needs UTF-8")
            << eightBit << "\u0141ukasz" << utf8 << QByteArray("\xc5\x81ukasz");
        // Written in 8 bits, the typed pair would give the same two bytes that read as UTF-8 "é".
        // The file is therefore written as UTF-8, and each of the two characters takes two bytes.
        QTest::addRow("8-bit, a value whose bytes read as UTF-8")
            << eightBit << "\u00c3\u00a9" << utf8 << QByteArray("\xc3\x83\xc2\xa9");
        QTest::addRow("UTF-8 stays") << utf8 << "Zo\u00eb" << utf8 << QByteArray("Zo\xc3\xab");
    }
    void theFilesCodePageIsKept()
    {
        QFETCH(QByteArray, name1);
        QFETCH(QString, typed);
        QFETCH(QByteArray, name1Written);
        QFETCH(QByteArray, name2Written);
        QByteArray file = sampleFile();
        // The value is inserted as raw bytes, so each row controls exactly what encoding the file
        // holds.
        file.replace("Name1=N1\r\n", "Name1=" + name1 + "\r\n");
        writeFile(QStringLiteral("Numbers.txt"), file);
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        form->NameEdit(2)->SetText(typed);
        QVERIFY(form->close());
        const QByteArray written = readFile(QStringLiteral("Numbers.txt"));
        QVERIFY2(written.contains("\r\nName1=" + name1Written + "\r\n"), written.constData());
        QVERIFY2(written.contains("\r\nName2=" + name2Written + "\r\n"), written.constData());
    }

    // The rename is done, but the folder is not on disk: the save is
    // reported as failed, and the next close, finding its own file, saves
    // without asking.
    void folderSyncFailureIsAFailedSave()
    {
        writeFile(QStringLiteral("Numbers.txt"), sampleFile());
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        form->NameEdit(1)->SetText(QStringLiteral("Typed"));
        SetWriteFaultForTesting(WriteFault::SyncFolder);
        // The rename succeeded but the folder's sync failed. The close is refused with the write
        // error even though the file already holds the typed name.
        QVERIFY(!form->close());
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Stream write error."));
        QVERIFY(readFile(QStringLiteral("Numbers.txt")).contains("Name1=Typed\r\n"));
        SetWriteFaultForTesting(WriteFault::None);
        form->NameEdit(2)->SetText(QStringLiteral("Again"));
        // The next close finds its own file and saves the second change with no question; the box
        // count stays at one.
        QVERIFY(form->close());
        QCOMPARE(m_app->messages.size(), size_t(1));
        QVERIFY(readFile(QStringLiteral("Numbers.txt")).contains("Name2=Again\r\n"));
    }

    // Any one call of a save that fails leaves Numbers.txt whole, old or new,
    // says so when it is the old, and leaves nothing beside it but a
    // temporary file whose removal was the call that failed.
    void everyFailedCallOfASaveLeavesAWholeFile()
    {
        const QByteArray old = sampleFile();
        const QByteArray fresh = sampleFile(QStringLiteral("45"));
        struct Call {
            SaveCall call;
            QByteArray path;
        };
        std::vector<Call> calls;
        writeFile(QStringLiteral("Numbers.txt"), old);
        // The first pass makes every call succeed and records each call with its path, giving the
        // sequence that the loop below fails one call at a time.
        SetSaveCallHookForTesting([&](SaveCall call, const QByteArray &path) {
            calls.push_back({call, path});
            return false;
        });
        QVERIFY(WriteFileAtomically(QStringLiteral("Numbers.txt"), fresh));
        SetSaveCallHookForTesting({});
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), fresh);
        const auto seen = [&](SaveCall call, const QByteArray &path) {
            return std::any_of(calls.begin(), calls.end(), [&](const Call &c) {
                return c.call == call && (path.isEmpty() ? true : c.path == path);
            });
        };
        for (const SaveCall call : {SaveCall::Create, SaveCall::Write, SaveCall::Sync, SaveCall::Close})
            QVERIFY2(seen(call, {}), SaveCallName(call));
        QVERIFY(seen(SaveCall::Stat, "Numbers.txt"));
        // the folder locked, the new file swapped in
        QVERIFY(seen(SaveCall::Lock, "."));
        QVERIFY(seen(SaveCall::Exchange, "Numbers.txt"));
        QVERIFY(seen(SaveCall::SyncFolder, "."));
        // The first Exchange marks where the new file is swapped in. Failures before this index
        // must leave the old file.
        const auto rename =
            std::find_if(calls.begin(), calls.end(), [](const Call &c) { return c.call == SaveCall::Exchange; });
        QVERIFY(rename->path == "Numbers.txt");
        const size_t renameAt = size_t(rename - calls.begin());
        // A temporary name of the writer's must appear in the call just before the exchange, or in
        // some earlier call.
        QVERIFY(IsSaveTemporaryName(calls[renameAt - 1].path, "Numbers.txt") ||
                std::any_of(calls.begin(), rename,
                            [](const Call &c) { return IsSaveTemporaryName(c.path, "Numbers.txt"); }));

        for (size_t failing = 0; failing < calls.size(); ++failing) {
            const QByteArray what = QByteArray::number(qulonglong(failing)) + ' ' + SaveCallName(calls[failing].call) +
                                    ' ' + calls[failing].path;
            // Every file, hidden ones included, is removed, so each pass starts from the old file
            // alone.
            for (const QString &name : QDir().entryList(QDir::Files | QDir::Hidden))
                QFile::remove(name);
            writeFile(QStringLiteral("Numbers.txt"), old);
            size_t at = 0;
            // The hook returns true only at the chosen index, which makes that one call fail and
            // lets every other call succeed.
            SetSaveCallHookForTesting([&](SaveCall, const QByteArray &) { return at++ == failing; });
            bool threw = false;
            try {
                // A save that does not throw must return true; a false result fails the row.
                QVERIFY2(WriteFileAtomically(QStringLiteral("Numbers.txt"), fresh), what.constData());
            } catch (const Exception &) {
                threw = true;
            }
            SetSaveCallHookForTesting({});
            const QByteArray now = readFile(QStringLiteral("Numbers.txt"));
            QVERIFY2(now == old || now == fresh, what.constData());
            if (threw && failing < renameAt)
                QVERIFY2(now == old, what.constData());
            if (!threw)
                QVERIFY2(now == fresh, what.constData());
            const QStringList beside = QDir().entryList(QDir::Files | QDir::Hidden);
            // Only Numbers.txt may remain, unless the failing call was the unlink of the temporary
            // file.
            QVERIFY2(beside == QStringList{"Numbers.txt"} || calls[failing].call == SaveCall::Unlink,
                     (what + ": " + beside.join(u' ').toUtf8()).constData());
        }
    }

    // Another program's save that lands after the new file is put in place
    // and before the one that came out (changed, so going back) is swapped
    // back stays where it was put; the file that came out waits under a
    // temporary name of the writer's.
    void anotherSaveBeforeTheSwapBackStays()
    {
        writeFile(QStringLiteral("Numbers.txt"), "old");
        writeFile(QStringLiteral("theirs.tmp"), "theirs");
        bool landed = false;
        // For any path other than the writer's temporary, the callback returns true. At the
        // temporary, the other program's file is first renamed onto Numbers.txt, and then false is
        // returned, so the writer swaps the old file back instead of finishing.
        const AsLooked asLooked = [&](const QByteArray &path) {
            if (!IsSaveTemporaryName(path, "Numbers.txt"))
                return true;
            std::error_code failed;
            std::filesystem::rename("theirs.tmp", "Numbers.txt", failed);
            landed = !failed;
            return false;
        };
        QVERIFY(!WriteFileAtomically(QStringLiteral("Numbers.txt"), "new", asLooked));
        QVERIFY(landed);
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), QByteArray("theirs"));
        // Hidden and system entries are listed too. The default name sort puts the dotted swap
        // name before Numbers.txt, so left[0] is the swap file.
        const QStringList left = QDir().entryList(QDir::Files | QDir::Hidden | QDir::System);
        QCOMPARE(left.size(), 2);
        QCOMPARE(SaveTemporaryKind(QFile::encodeName(left[0]), "Numbers.txt"), SaveTemporary::Swap);
        QCOMPARE(readFile(left[0]), QByteArray("old"));
    }

    // The program killed once the new file is complete, just before it is
    // put in place: the next start's clean-up makes it a side copy.
    void aSaveKilledBeforeThePutInPlaceIsASideCopy()
    {
        struct Killed {};
        writeFile(QStringLiteral("Numbers.txt"), "old");
        bool killed = false;
        // a throw at this call stands for the kill (nothing on the way
        // back asks the hook again)
        SetSaveCallHookForTesting([&](SaveCall call, const QByteArray &) {
            // Only the first Exchange throws. Any later hook call returns false and succeeds.
            if (call == SaveCall::Exchange && !killed) {
                killed = true;
                throw Killed();
            }
            return false;
        });
        QVERIFY_THROWS_EXCEPTION(Killed, WriteFileAtomically(QStringLiteral("Numbers.txt"), "new"));
        SetSaveCallHookForTesting({});
        for (const QString &name : QDir().entryList(QDir::Files | QDir::Hidden | QDir::System))
            QVERIFY(makeOlder(name, 120));
        // The callback names each new copy from its number, so the first copy made is "copy
        // 1.txt".
        const QList<QByteArray> made = RemoveSaveLeftovers(
            ".", "Numbers.txt", [](const QDateTime &, int n) { return "copy " + QByteArray::number(n) + ".txt"; });
        QCOMPARE(made, QList<QByteArray>{"copy 1.txt"});
        QCOMPARE(readFile(QStringLiteral("copy 1.txt")), QByteArray("new"));
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), QByteArray("old"));
        QStringList left = QDir().entryList(QDir::Files | QDir::Hidden | QDir::System);
        // QStringList::sort is case sensitive by default, so "Numbers.txt" sorts before "copy
        // 1.txt".
        left.sort();
        QCOMPARE(left, (QStringList{"Numbers.txt", "copy 1.txt"}));
    }

#ifdef Q_OS_UNIX
    // A program run as root in a user's folder leaves the user's file theirs.
    void ownerAndModeOfTheOldFileAreKept_data()
    {
        QTest::addColumn<int>("owner"); // -1: the process's own
        QTest::addColumn<int>("mode");
        QTest::addRow("another user's, 0640") << 4321 << 0640;
        QTest::addRow("own, 0604") << -1 << 0604;
    }
    void ownerAndModeOfTheOldFileAreKept()
    {
        QFETCH(int, owner);
        QFETCH(int, mode);
        QUILLORA_NEED(owner < 0 || ::geteuid() == 0, "giving a file to another user needs root");
        writeFile(QStringLiteral("Numbers.txt"), "old");
        // The group is set to owner + 1 so that a save that mixed up user and group ids would
        // show.
        if (owner >= 0)
            QCOMPARE(::chown("Numbers.txt", uid_t(owner), gid_t(owner + 1)), 0);
        QCOMPARE(::chmod("Numbers.txt", mode_t(mode)), 0);
        WriteFileAtomically(QStringLiteral("Numbers.txt"), "new");
        struct stat st {};
        QCOMPARE(::stat("Numbers.txt", &st), 0);
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), QByteArray("new"));
        // Only the permission bits, including setuid, setgid and sticky, are compared.
        QCOMPARE(int(st.st_mode & 07777), mode);
        QCOMPARE(int(st.st_uid), owner >= 0 ? owner : int(::geteuid()));
        QCOMPARE(int(st.st_gid), owner >= 0 ? owner + 1 : int(::getegid()));
    }

    // A file the user may write in a folder they may not: written in place.
    // Killed before any call of that write, the file reads as the old
    // groups or the new ones, never the new ones with the old file's tail.
    void aWriteInPlaceKilledAtAnyCallIsWhole()
    {
        QUILLORA_NEED(::geteuid() == 0, "needs root (and a user to become)");
        struct Killed {};
        // The rescue folder belongs to user 4321, so the lowered process can write its rescue file
        // there.
        QTemporaryDir rescues;
        QCOMPARE(::chown(QFile::encodeName(rescues.path()).constData(), 4321, 4321), 0);
        // The working folder becomes writable only by root, so user 4321 cannot create a file
        // beside Numbers.txt and must write in place.
        QCOMPARE(::chmod(".", 0755), 0);
        GroupNameList longNames;
        longNames.fill(QString(200, u'x'));
        // The old file has 200-character names, which makes it longer than the new one. A write in
        // place that stopped partway would leave the old file's tail.
        const QByteArray old = NumbersFileText(longNames, {}, 49).toUtf8();
        const QByteArray fresh = sampleFile();
        const QStringList keys = NumbersFileKeys();
        // Values are compared through the parser rather than as bytes, so any text that reads as
        // the old or the new groups passes.
        const auto valuesOf = [&](const QByteArray &bytes) {
            QBuffer buffer;
            buffer.setData(bytes);
            buffer.open(QIODevice::ReadOnly);
            return ReadNameValues(buffer, keys, kMaxValueLength).values;
        };
        // Each pass kills at one more call on Numbers.txt, until a pass runs with no kill at all.
        for (int killAt = 0;; ++killAt) {
            writeFile(QStringLiteral("Numbers.txt"), old);
            QCOMPARE(::chown("Numbers.txt", 4321, 4321), 0);
            int calls = 0;
            bool killed = false;
            {
                const uid_t uid = 4321;
                // The group is changed while still root, because once the effective user is no
                // longer root setegid is refused.
                QVERIFY(::setegid(uid) == 0 && ::seteuid(uid) == 0);
                SetSaveCallHookForTesting([&](SaveCall, const QByteArray &path) {
                    if (path == "Numbers.txt" && !killed && calls++ == killAt) {
                        killed = true;
                        throw Killed();
                    }
                    return false;
                });
                // The writer receives this callback to write the new groups elsewhere first. It
                // throws when the copy cannot be written, and otherwise returns the copy's path.
                const auto rescueFirst = [&] {
                    const QByteArray path = QFile::encodeName(rescues.filePath(QStringLiteral("rescue")));
                    QFile f(QFile::decodeName(path));
                    if (!f.open(QIODevice::WriteOnly) || f.write(fresh) != fresh.size())
                        throw Exception(QStringLiteral("no rescue"));
                    return path;
                };
                bool done = false;
                try {
                    done = WriteFileAtomically(QStringLiteral("Numbers.txt"), fresh, {}, rescueFirst);
                } catch (const Killed &) {
                }
                SetSaveCallHookForTesting({});
                // The user is restored before the group, because only root may set the group back.
                QVERIFY(::seteuid(0) == 0 && ::setegid(0) == 0);
                QVERIFY(done || killed);
            }
            const auto now = valuesOf(readFile(QStringLiteral("Numbers.txt")));
            QVERIFY2(now == valuesOf(old) || now == valuesOf(fresh), qPrintable(QString::number(killAt)));
            if (!killed)
                break;
        }
    }

    // A folder whose default ACL lets another user read what is made in it:
    // the file that replaces one without an ACL has none either, and no
    // more than the old file's mode.
    void aReplacedFileTakesNoEntryFromTheFolder()
    {
        // Packs a tag, a permission and an id into an eight-byte entry in host byte order.
        const auto entry = [](uint16_t tag, uint16_t perm, uint32_t id) {
            QByteArray e(8, '\0');
            memcpy(e.data(), &tag, 2);
            memcpy(e.data() + 2, &perm, 2);
            memcpy(e.data() + 4, &id, 4);
            return e;
        };
        // owner rw, user 4321 rw, group r, mask rw, others nothing
        const uint32_t version = 2;
        // A four-byte version followed by the five entries, given as the folder's default ACL.
        const QByteArray acl = QByteArray(reinterpret_cast<const char *>(&version), 4) + entry(0x01, 6, ~0u) +
                               entry(0x02, 6, 4321) + entry(0x04, 4, ~0u) + entry(0x10, 6, ~0u) + entry(0x20, 0, ~0u);
        writeFile(QStringLiteral("Numbers.txt"), "old");
        QCOMPARE(::chmod("Numbers.txt", 0640), 0);
        QUILLORA_NEED(::setxattr(".", "system.posix_acl_default", acl.constData(), size_t(acl.size()), 0) == 0,
                      "a file system with ACLs");
        QVERIFY(WriteFileAtomically(QStringLiteral("Numbers.txt"), "new"));
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), QByteArray("new"));
        // With a null buffer getxattr returns a size. A result of -1 with ENODATA shows that the
        // new file has no access ACL.
        QCOMPARE(::getxattr("Numbers.txt", "system.posix_acl_access", nullptr, 0), ssize_t(-1));
        QCOMPARE(errno, ENODATA);
        struct stat st {};
        QCOMPARE(::stat("Numbers.txt", &st), 0);
        QCOMPARE(int(st.st_mode & 07777), 0640);
    }
#else
    // What Windows keeps its owner from: a file marked read-only, and one
    // another program holds open without sharing it. The save is refused
    // as a failed one, the window stays, and the file is as it was.
    // A file another program is writing (or shares with nobody) may be
    // half-written: it is not read, and the window keeps its defaults.
    void aFileHeldForWritingIsNotRead_data()
    {
        QTest::addColumn<uint>("access");
        QTest::addColumn<uint>("sharing");
        QTest::addRow("held open for writing, shared for reading") << uint(GENERIC_WRITE) << uint(FILE_SHARE_READ);
        QTest::addRow("held open, sharing nothing") << uint(GENERIC_READ) << 0u;
    }
    void aFileHeldForWritingIsNotRead()
    {
        QFETCH(uint, access);
        QFETCH(uint, sharing);
        writeFile(QStringLiteral("Numbers.txt"), sampleFile());
        // The handle is held with the row's access and sharing while the window reads the file.
        const HANDLE held =
            ::CreateFileW(L"Numbers.txt", access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        ::CloseHandle(held);
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Cannot open file Numbers.txt."));
        // The file is not read, so the window keeps its defaults.
        QCOMPARE(form->NameEdit(1)->Text(), QStringLiteral("Name Here"));
    }

    void aFileWindowsKeepsIsNotReplaced_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<uint>("access"); // the holder's (0: none holds it)
        QTest::addColumn<uint>("sharing");
        QTest::addColumn<bool>("atLogOff");
        for (const bool logOff : {false, true}) {
            const char *when = logOff ? ", at a log-off" : "";
            QTest::addRow("read-only attribute%s", when) << true << 0u << 0u << logOff;
            // an editor that has it open: read it may be, replaced not
            QTest::addRow("held open, shared for reading only%s", when)
                << false << uint(GENERIC_READ) << uint(FILE_SHARE_READ) << logOff;
            // a program writing it: what it holds is not known
            QTest::addRow("held open for writing, shared for reading%s", when)
                << false << uint(GENERIC_WRITE) << uint(FILE_SHARE_READ) << logOff;
            // as some backup and sync tools hold files
            QTest::addRow("held open, sharing nothing%s", when) << false << uint(GENERIC_READ) << 0u << logOff;
        }
    }
    void aFileWindowsKeepsIsNotReplaced()
    {
        QFETCH(bool, readOnly);
        QFETCH(uint, access);
        QFETCH(uint, sharing);
        QFETCH(bool, atLogOff);
        const QByteArray old = sampleFile();
        writeFile(QStringLiteral("Numbers.txt"), old);
        const auto name = L"Numbers.txt";
        Application->CreateForm(MainForm);
        std::unique_ptr<TMainForm> form(MainForm);
        form->show();
        m_app->messages.clear();
        form->NameEdit(1)->SetText(QStringLiteral("Changed"));
        HANDLE held = INVALID_HANDLE_VALUE;
        // Each row blocks the file either with the read-only attribute or with a handle held by
        // the row's access and sharing.
        if (readOnly)
            QVERIFY(::SetFileAttributesW(name, FILE_ATTRIBUTE_READONLY));
        else
            held = ::CreateFileW(name, access, sharing, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        QVERIFY(readOnly || held != INVALID_HANDLE_VALUE);
        // At a log-off no box can be answered. A close instead must refuse and keep the window.
        if (atLogOff)
            Application->EndSession();
        else
            QVERIFY(!form->close());
        if (held != INVALID_HANDLE_VALUE)
            ::CloseHandle(held);
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), old);
        if (atLogOff) {
            // nobody to tell: the groups beside it
            QVERIFY(m_app->messages.empty());
            QCOMPARE(sideCopies().size(), 1);
            QVERIFY(readFile(sideCopies()[0]).contains("Name1=Changed\r\n"));
            return;
        }
        QVERIFY(form->isVisible());
        QCOMPARE(m_app->messages.size(), size_t(1));
        QCOMPARE(m_app->messages[0].text, QStringLiteral("Cannot create file Numbers.txt."));
        // No temporary file of the writer's is left, even a hidden or system one.
        QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{"Numbers.txt"});
        QVERIFY(form->ResultsMemo->Text().contains(QStringLiteral("Name1=Changed")));

        // the owner lets it go: the next close saves
        QVERIFY(::SetFileAttributesW(name, FILE_ATTRIBUTE_NORMAL));
        QVERIFY(form->close());
        QVERIFY(readFile(QStringLiteral("Numbers.txt")).contains("Name1=Changed\r\n"));
    }

    // The attributes the user gave the file stay on it; the writer's own
    // hidden temporary never shows through.
    void attributesOfTheOldFileAreKept_data()
    {
        QTest::addColumn<uint>("attributes");
        QTest::addRow("plain") << uint(FILE_ATTRIBUTE_ARCHIVE);
        QTest::addRow("hidden by the user") << uint(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
        QTest::addRow("none") << uint(FILE_ATTRIBUTE_NORMAL);
    }
    void attributesOfTheOldFileAreKept()
    {
        QFETCH(uint, attributes);
        const auto name = L"Numbers.txt";
        writeFile(QStringLiteral("Numbers.txt"), "old");
        QVERIFY(::SetFileAttributesW(name, attributes));
        WriteFileAtomically(QStringLiteral("Numbers.txt"), "new");
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), QByteArray("new"));
        const DWORD kept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
        // Only the hidden, read-only and system attributes are compared. Archive and normal are
        // left out.
        QCOMPARE(uint(::GetFileAttributesW(name) & kept), uint(attributes & kept));
        // a file that was not there is not hidden
        QVERIFY(QFile::remove(QStringLiteral("Numbers.txt")));
        WriteFileAtomically(QStringLiteral("Numbers.txt"), "first");
        QCOMPARE(uint(::GetFileAttributesW(name) & kept), 0u);
    }
#endif

    // A save killed after its last byte and before its rename holds the
    // user's groups: the next start makes it a side copy, as a torn one or
    // one that holds what Numbers.txt holds is removed.
    void aWholeSaveLeftOverIsASideCopy_data()
    {
        QTest::addColumn<QString>("left");
        QTest::addColumn<bool>("kept");
        QTest::addRow("whole, other groups") << "other" << true;
        QTest::addRow("torn, other groups") << "torn" << false;
        QTest::addRow("whole, the file's groups") << "same" << false;
    }
    void aWholeSaveLeftOverIsASideCopy()
    {
        QFETCH(QString, left);
        QFETCH(bool, kept);
        // A hidden name made of the file's name, the writer's save suffix and six letters or
        // digits.
        const QString name = QStringLiteral(".Numbers.txt.quillora-save-AbC123");
        writeFile(QStringLiteral("Numbers.txt"), sampleFile());
        const QByteArray other = sampleFile(QStringLiteral("45"));
        // "torn" writes the first half of the other file. "same" writes what Numbers.txt holds.
        writeFile(name, left == "same" ? sampleFile() : left == "torn" ? other.left(other.size() / 2) : other);
        QVERIFY(makeOlder(name, 120));
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        // The leftover is removed in every row. Only a whole file with other groups becomes a side
        // copy.
        QVERIFY(!QFileInfo::exists(name));
        QCOMPARE(sideCopies().size(), kept ? 1 : 0);
        if (kept)
            QCOMPARE(readFile(sideCopies()[0]), other);
        QCOMPARE(readFile(QStringLiteral("Numbers.txt")), sampleFile());
    }

    void leftoversOfAKilledSaveAreRemovedAtShow_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("age");
        QTest::addColumn<bool>("removed");
        // Only a regular file whose name is a dot, the file's name, the save suffix and exactly
        // six letters or digits is removed, and only once it is old enough. Every other row keeps
        // its entry.
        QTest::addRow("the writer's, two minutes old") << ".Numbers.txt.quillora-save-AbC123"
                                                       << "file" << 120 << true;
        QTest::addRow("the writer's, a save under way") << ".Numbers.txt.quillora-save-XyZ789"
                                                        << "file" << 5 << false;
        QTest::addRow("five letters") << ".Numbers.txt.quillora-save-abc12"
                                      << "file" << 120 << false;
        QTest::addRow("seven letters") << ".Numbers.txt.quillora-save-abc1234"
                                       << "file" << 120 << false;
        QTest::addRow("not letters") << ".Numbers.txt.quillora-save-abc-12"
                                     << "file" << 120 << false;
        QTest::addRow("not hidden") << "Numbers.txt.quillora-save-AbC123"
                                    << "file" << 120 << false;
        QTest::addRow("another file's") << ".Other.txt.quillora-save-AbC123"
                                        << "file" << 120 << false;
        QTest::addRow("a folder") << ".Numbers.txt.quillora-save-ABCDEF"
                                  << "folder" << 120 << false;
#ifdef Q_OS_UNIX
        QTest::addRow("a link") << ".Numbers.txt.quillora-save-Lnk123"
                                << "link" << 120 << false;
#endif
        // the user's own files, whatever their age and however near the name
        QTest::addRow("a backup") << "Numbers.txt.backup"
                                  << "file" << 172800 << false;
        QTest::addRow("a numbered old copy") << "Numbers.txt.old001"
                                             << "file" << 172800 << false;
        QTest::addRow("six letters after the name") << "Numbers.txt.AbC123"
                                                    << "file" << 172800 << false;
        QTest::addRow("a hidden copy") << ".Numbers.txt.AbC123"
                                       << "file" << 172800 << false;
        QTest::addRow("another program's save") << ".Numbers.txt.kate-swp"
                                                << "file" << 172800 << false;
    }
    void leftoversOfAKilledSaveAreRemovedAtShow()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(int, age);
        QFETCH(bool, removed);
        writeFile(QStringLiteral("Numbers.txt"), sampleFile());
        // The link row points at this file, so its content shows that the clean-up does not follow
        // links.
        writeFile(QStringLiteral("target"), "kept");
        if (kind == "file")
            writeFile(name, sampleFile());
        else if (kind == "folder")
            QVERIFY(QDir().mkdir(name));
        else
            QVERIFY(QFile::link(QStringLiteral("target"), name));
        QVERIFY(makeOlder(name, age));
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QVERIFY(m_app->messages.empty());
        // For a link, exists() follows it to the target, which still exists. isSymLink is checked
        // too, so a remaining link counts as not removed.
        QCOMPARE(!QFileInfo(name).exists() && !QFileInfo(name).isSymLink(), removed);
        QCOMPARE(readFile(QStringLiteral("target")), QByteArray("kept"));
    }

#ifdef Q_OS_UNIX
    // Through a link the writer works beside the target, under its name.
    void leftoversBesideALinksTarget()
    {
        QVERIFY(QDir().mkdir(QStringLiteral("data")));
        writeFile(QStringLiteral("data/real.txt"), sampleFile());
        QVERIFY(QFile::link(QStringLiteral("data/real.txt"), QStringLiteral("Numbers.txt")));
        // Through a link, the writer's temporary names come from the target's name and sit in the
        // target's folder.
        writeFile(QStringLiteral("data/.real.txt.quillora-save-Ab12Cd"), "left");
        QVERIFY(makeOlder(QStringLiteral("data/.real.txt.quillora-save-Ab12Cd"), 120));
        // the user's own, beside the target
        writeFile(QStringLiteral("data/real.txt.backup"), "mine");
        QVERIFY(makeOlder(QStringLiteral("data/real.txt.backup"), 172800));
        std::unique_ptr<TMainForm> form(makeMainForm());
        form->show();
        QVERIFY(!QFileInfo::exists(QStringLiteral("data/.real.txt.quillora-save-Ab12Cd")));
        QCOMPARE(readFile(QStringLiteral("data/real.txt.backup")), QByteArray("mine"));
        QCOMPARE(form->NameEdit(1)->Text(), QStringLiteral("N1"));
    }
#endif

private:
    // Rebuilt by init for every test function and row, and released in cleanup in the order given
    // there.
    std::unique_ptr<AppFixture> m_app;
    std::unique_ptr<TempWorkDir> m_dir;
    std::unique_ptr<TestSwitches> m_switches;
    // Hold what the first window stored in saveThenLoadGivesTheSameValues, after that window's
    // scope ends, for comparison with the second window.
    GroupNameList m_expectedNames;
    GroupNumberRows m_expectedNumbers;
};

// Runs every private slot as a test. init runs before each and cleanup after, and each _data slot
// supplies that test's rows.
QTEST_MAIN(TestNumbersFile)
#include "tst_numbersfile.moc"
