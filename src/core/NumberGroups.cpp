#include "core/NumberGroups.h"

#include "ProductInfo.h"
#include "core/Convert.h"
#include "core/Exception.h"
#include "core/TextFile.h"

#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#endif

const QStringList &NumbersFileKeys()
{
    static const QStringList keys = [] {
        QStringList all;
        for (int k = 1; k <= kGroupCount; ++k) {
            all << NameKey(k);
            for (int p = 1; p <= kNumbersPerGroup; ++p)
                all << NumberKey(k, p);
        }
        all << kLottoNumberKey;
        return all;
    }();
    return keys;
}

QString NameKey(int group)
{
    return QStringLiteral("Name%1").arg(group);
}

QString NumberKey(int group, int position)
{
    QString key = QStringLiteral("Number%1").arg(position);
    if (group > 1)
        key += QChar(u'a' + (group - 2));
    return key;
}

QString MakersNotice()
{
    // shown in the About box too, where it must fit on one line
    return QString::fromUtf8(ProductInfo::MakersNotice);
}

QStringList NumbersFileLines(const GroupNameList &names, const GroupNumberRows &numbers, int32_t maxNumber)
{
    QStringList lines;
    lines.reserve(73);
    lines << QStringLiteral("Copyright=") << MakersNotice();
    for (int k = 1; k <= kGroupCount; ++k) {
        lines << NameKey(k) + u'=' + names[size_t(k - 1)];
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            lines << NumberKey(k, p) + u'=' + numbers[size_t(k - 1)][size_t(p - 1)];
    }
    lines << kLottoNumberKey + u'=' + IntToStr(maxNumber);
    return lines;
}

QString NumbersFileText(const GroupNameList &names, const GroupNumberRows &numbers, int32_t maxNumber)
{
    return NumbersFileLines(names, numbers, maxNumber).join(QStringLiteral("\r\n"));
}

namespace {

NumbersFileContent contentOf(const QHash<QString, QString> &values)
{
    NumbersFileContent content;
    for (int k = 1; k <= kGroupCount; ++k) {
        content.names[size_t(k - 1)] = values.value(NameKey(k));
        for (int p = 1; p <= kNumbersPerGroup; ++p)
            content.numbers[size_t(k - 1)][size_t(p - 1)] = values.value(NumberKey(k, p));
    }
    content.lottoNumber = values.value(kLottoNumberKey);
    return content;
}

// 32767 as 32,767: easier to read in a sentence
QString grouped(qsizetype n)
{
    QString digits = QString::number(n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, u',');
    return digits;
}

NumbersFileLook lookOf(const NameValueRead &read, const QString &fileName)
{
    NumbersFileLook look;
    look.leadsTo = read.leadsTo;
    look.notAFile = read.notAFile;
    switch (read.result) {
    case NameValueRead::Result::Missing:
        look.state = NumbersFileLook::State::Missing;
        break;
    case NameValueRead::Result::Unreadable:
        look.state = NumbersFileLook::State::Unreadable;
        break;
    case NameValueRead::Result::TooLong:
        look.state = NumbersFileLook::State::Refused;
        if (read.name.isEmpty())
            look.problem =
                QStringLiteral("%1 was not loaded: line %2 is longer than %3 bytes, the most a line may hold.")
                    .arg(fileName, grouped(read.line), grouped(MaxLineBytes(kMaxValueLength)));
        else if (read.length < 0)
            look.problem =
                QStringLiteral(
                    "%1 was not loaded: the value of %2 is longer than %3 characters, the most a value may hold.")
                    .arg(fileName, read.name, grouped(kMaxValueLength));
        else
            look.problem = QStringLiteral("%1 was not loaded: the value of %2 is %3 characters long, and a value may "
                                          "hold at most %4.")
                               .arg(fileName, read.name, grouped(read.length), grouped(kMaxValueLength));
        break;
    case NameValueRead::Result::Read:
        look.state = NumbersFileLook::State::Read;
        look.content = contentOf(read.values);
        look.fingerprint = read.fingerprint;
        break;
    }
    return look;
}

} // namespace

NumbersFileLook LookAtNumbersFile(const QString &fileName)
{
    return lookOf(ReadNameValueFile(fileName, NumbersFileKeys(), kMaxValueLength), fileName);
}

NumbersFileLook LookAtNumbersPath(const QByteArray &path)
{
    return lookOf(ReadNameValuePath(path, NumbersFileKeys(), kMaxValueLength), kNumbersFileName);
}

NumbersFileLook ReadNumbersFile(QIODevice &device)
{
    return lookOf(ReadNameValues(device, NumbersFileKeys(), kMaxValueLength), kNumbersFileName);
}

NumbersFileContent ReadNumbersFile(const QString &fileName)
{
    const NumbersFileLook look = LookAtNumbersFile(fileName);
    if (look.state == NumbersFileLook::State::Refused)
        throw Exception(look.problem);
    if (look.state != NumbersFileLook::State::Read)
        throw Exception(QStringLiteral("Cannot open file %1").arg(fileName));
    return look.content;
}

QString SideCopyName(const QDateTime &when, int n)
{
    QString name = QStringLiteral("Numbers (not saved %1").arg(when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    if (n > 1)
        name += QStringLiteral(" %1").arg(n);
    return name + QStringLiteral(").txt");
}

namespace {

// "/srv/state/" as "/srv/state"; "/" and "//" as "" (the root)
QByteArray withoutEndSlashes(QByteArray path)
{
    while (path.endsWith('/'))
        path.chop(1);
    return path;
}

QByteArray homeFolder()
{
    const QByteArray home = qgetenv("HOME");
    if (!home.isEmpty())
        return home;
#if defined(Q_OS_UNIX)
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? size : 16384, Qt::Uninitialized);
    passwd entry{};
    passwd *found = nullptr;
    while (::getpwuid_r(::geteuid(), &entry, buffer.data(), size_t(buffer.size()), &found) == ERANGE &&
           buffer.size() < (1 << 20))
        buffer.resize(buffer.size() * 2);
    return found && found->pw_dir ? QByteArray(found->pw_dir) : QByteArray();
#else
    return QFile::encodeName(QDir::homePath());
#endif
}

} // namespace

QByteArray SideCopyFallbackFolder()
{
    // a relative one is to be ignored, as for every XDG folder
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.startsWith('/') || withoutEndSlashes(state).isEmpty()) {
        const QByteArray home = withoutEndSlashes(homeFolder());
        if (!home.startsWith('/'))
            return {};
        state = home + QByteArrayLiteral("/.local/state");
    }
    return withoutEndSlashes(state) + QByteArrayLiteral("/quillora");
}

QByteArray WriteSideCopy(const QList<QByteArray> &folders, const QByteArray &bytes, const QDateTime &when)
{
    QString error = QStringLiteral("Cannot create file %1").arg(SideCopyName(when));
    const auto nameFor = [&when](int n) { return QFile::encodeName(SideCopyName(when, n)); };
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QByteArray &folder = folders[i];
        if (folder.isEmpty() || (i == folders.size() - 1 && !MakeFolders(folder)))
            continue;
        try {
            const QByteArray name = WriteNewFile(folder, nameFor, 999, bytes, QFile::encodeName(kNumbersFileName));
            return folder == "." ? name : folder + '/' + name;
        } catch (const Exception &e) {
            error = e.Message();
        }
    }
    throw Exception(error);
}
