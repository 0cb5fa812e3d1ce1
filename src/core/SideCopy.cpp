#include "core/SideCopy.h"

#include "core/Exception.h"
#include "core/NumberGroups.h"

#include <QDir>
#include <QFile>

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <pwd.h>
#include <unistd.h>
#endif

QString SideCopyName(const QDateTime &when, int n)
{
    QString name = QStringLiteral("Numbers (not saved %1").arg(when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    if (n > 1)
        name += QStringLiteral(" %1").arg(n);
    return name + QStringLiteral(").txt");
}

CopyName SideCopyNames()
{
    return [](const QDateTime &when, int n) { return QFile::encodeName(SideCopyName(when.toLocalTime(), n)); };
}

#if !defined(Q_OS_WIN)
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

#endif

QByteArray SideCopyFallbackFolder()
{
#if defined(Q_OS_WIN)
    // the user's own folder for a program's data that does not roam (the
    // system gives it as UTF-16: encodeName's UTF-8 loses nothing)
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    if (!local.isEmpty() && QDir::isAbsolutePath(local))
        return QFile::encodeName(QDir::fromNativeSeparators(local)) + QByteArrayLiteral("/Quillora");
    return QFile::encodeName(QDir::homePath()) + QByteArrayLiteral("/AppData/Local/Quillora");
#else
    // a relative one is to be ignored, as for every XDG folder
    QByteArray state = qgetenv("XDG_STATE_HOME");
    if (!state.startsWith('/') || withoutEndSlashes(state).isEmpty()) {
        const QByteArray home = withoutEndSlashes(homeFolder());
        if (!home.startsWith('/'))
            return {};
        state = home + QByteArrayLiteral("/.local/state");
    }
    return withoutEndSlashes(state) + QByteArrayLiteral("/quillora");
#endif
}

QList<QByteArray> DefaultSideCopyFolders()
{
    return {QByteArrayLiteral("."), SideCopyFallbackFolder()};
}

QByteArray WriteSideCopy(const QList<QByteArray> &folders, const QByteArray &bytes, const QDateTime &when)
{
    Exception error(QStringLiteral("Cannot create file %1").arg(SideCopyName(when)));
    const auto nameFor = [&when](int n) { return QFile::encodeName(SideCopyName(when, n)); };
    for (qsizetype i = 0; i < folders.size(); ++i) {
        const QByteArray &folder = folders[i];
        if (folder.isEmpty())
            continue;
        QString cause;
        if (i == folders.size() - 1 && !MakeFolders(folder, &cause)) {
            error = Exception(error.Message(), cause.isEmpty() ? error.Cause() : cause);
            continue;
        }
        try {
            const QByteArray name =
                WriteNewFile(folder, nameFor, kMostSideCopies, bytes, QFile::encodeName(kNumbersFileName));
            return folder == "." ? name : folder + '/' + name;
        } catch (const Exception &e) {
            error = e;
        }
    }
    throw error;
}
