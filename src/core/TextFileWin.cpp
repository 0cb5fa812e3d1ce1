// The numbers file's writer on Windows: the same promises as on other systems
// (a file is replaced only by a whole new one, a name that exists is never
// taken, only the writer's own leftovers are removed), in Win32's terms.
#include "core/TextFile.h"

#include "core/Exception.h"
#include "core/TextFileSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

// std::min and std::max, not the window system's macros
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace {

// Paths are kept as the rest of the program keeps them (QFile::encodeName's
// bytes, '/' between folders) and become UTF-16 only here, absolute and with
// the \\?\ prefix, so that a long path is no limit.
std::wstring nativePath(const QByteArray &path)
{
    const std::wstring given = QDir::toNativeSeparators(QFile::decodeName(path)).toStdWString();
    const DWORD length = ::GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return given;
    std::wstring full(length, L'\0');
    const DWORD written = ::GetFullPathNameW(given.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length)
        return given;
    full.resize(written);
    // already a path of the kind, or a device (\\.\NUL): as it is
    if (full.rfind(L"\\\\?\\", 0) == 0 || full.rfind(L"\\\\.\\", 0) == 0)
        return full;
    if (full.rfind(L"\\\\", 0) == 0)
        return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// A call the tests' hook fails: it is not made, and the system's last error
// says why as an I/O error would.
bool refused(SaveCall call, const QByteArray &path)
{
    if (!SaveCallRefused(call, path))
        return false;
    ::SetLastError(ERROR_IO_DEVICE);
    return true;
}

// A step of a write that the tests fail: the system's last error says why
// as an I/O error would.
bool stepFails(WriteFault step)
{
    if (!WriteStepFails(step))
        return false;
    ::SetLastError(ERROR_IO_DEVICE);
    return true;
}

// A handle that is closed when it goes (a kill in the tests unwinds through
// it, as the system closes a killed process's handles). A close that fails
// has still let the handle go.
class Handle {
public:
    Handle() = default;
    Handle(HANDLE h, QByteArray path) : m_h(h), m_path(std::move(path)) {}
    ~Handle() { close(); }
    Handle(Handle &&other) noexcept
        : m_h(std::exchange(other.m_h, INVALID_HANDLE_VALUE)), m_path(std::move(other.m_path))
    {
    }
    Handle &operator=(Handle &&other) noexcept
    {
        if (this != &other) {
            close();
            m_h = std::exchange(other.m_h, INVALID_HANDLE_VALUE);
            m_path = std::move(other.m_path);
        }
        return *this;
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_h; }
    const QByteArray &path() const { return m_path; }
    void setPath(QByteArray path) { m_path = std::move(path); }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    bool close()
    {
        if (!valid())
            return true;
        const bool fails = refused(SaveCall::Close, m_path);
        const bool ok = ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok && !fails;
    }

private:
    HANDLE m_h = INVALID_HANDLE_VALUE;
    QByteArray m_path;
};

qsizetype lastSeparator(const QByteArray &path)
{
    return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = lastSeparator(path);
    if (slash < 0)
        return QByteArrayLiteral(".");
    // "C:/" and "/" stay folders
    if (slash == 0 || (slash == 2 && path.at(1) == ':'))
        return path.left(slash + 1);
    return path.left(slash);
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(lastSeparator(path) + 1);
}

QByteArray inFolder(const QByteArray &folder, const QByteArray &name)
{
    if (folder == ".")
        return name;
    return folder.endsWith('/') || folder.endsWith('\\') ? folder + name : folder + '/' + name;
}

// What a name is: its attributes, or false with the system's error (a name
// that is not there: ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND).
bool look(const QByteArray &path, DWORD &attributes)
{
    if (refused(SaveCall::Stat, path))
        return false;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(nativePath(path).c_str(), GetFileExInfoStandard, &data))
        return false;
    attributes = data.dwFileAttributes;
    return true;
}

bool notThere(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A symbolic link's target (the name itself when it is none); a shortcut
// (.lnk) is a file of its own, as Windows treats it.
QByteArray followLinks(const QByteArray &path)
{
    QByteArray current = path;
    for (int hops = 0; hops < 40; ++hops) {
        DWORD attributes = 0;
        if (!look(current, attributes) || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return current;
        if (refused(SaveCall::ReadLink, current))
            return current;
        const QFileInfo info(QFile::decodeName(current));
        if (!info.isSymbolicLink())
            return current;
        current = QFile::encodeName(info.symLinkTarget());
    }
    return current;
}

// A device (\\.\NUL, COM1), never a file to be replaced.
bool isDevice(const QByteArray &path)
{
    return nativePath(path).rfind(L"\\\\.\\", 0) == 0;
}

bool writeAll(HANDLE h, const QByteArray &bytes, const QByteArray &path)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (refused(SaveCall::Write, path) || !::WriteFile(h, bytes.constData() + done, chunk, &written, nullptr) ||
            written == 0)
            return false;
        done += written;
    }
    return true;
}

bool flush(HANDLE h, const QByteArray &path)
{
    return !refused(SaveCall::Sync, path) && ::FlushFileBuffers(h);
}

void removeFile(const QByteArray &path)
{
    if (!refused(SaveCall::Unlink, path))
        ::DeleteFileW(nativePath(path).c_str());
}

// A file of the writer's own that is given up: closed and removed, the last
// error kept for the error that follows.
void discard(Handle &file)
{
    const DWORD error = ::GetLastError();
    file.close();
    removeFile(file.path());
    ::SetLastError(error);
}

// A file that is open here (with DELETE access) under another name, only
// when that name is free (ERROR_ALREADY_EXISTS when it is taken). The handle
// stays open, so the file stays in use throughout.
bool renameOpen(Handle &file, const QByteArray &to)
{
    if (refused(SaveCall::Rename, to))
        return false;
    const std::wstring name = nativePath(to);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    if (!::SetFileInformationByHandle(file.get(), FileRenameInfo, info, DWORD(buffer.size())))
        return false;
    file.setPath(to);
    return true;
}

bool setAttributes(const QByteArray &path, DWORD attributes)
{
    return !refused(SaveCall::Attributes, path) && ::SetFileAttributesW(nativePath(path).c_str(), attributes);
}

bool setAttributes(Handle &file, DWORD attributes)
{
    if (refused(SaveCall::Attributes, file.path()))
        return false;
    FILE_BASIC_INFO info{};
    info.FileAttributes = attributes;
    return ::SetFileInformationByHandle(file.get(), FileBasicInfo, &info, sizeof info);
}

// A new hidden file under the writer's temporary name in the folder, made
// exclusively (CREATE_NEW) and held open for as long as it is written and
// waits: others may read it, but nobody may delete, rename or write it, which
// is how the clean-up tells that its writer lives.
Handle createTemporary(const QByteArray &folder, const QByteArray &baseName)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (stepFails(WriteFault::Create))
        return {};
    const QByteArray pattern = inFolder(folder, SaveTemporaryTemplate(baseName));
    for (int attempt = 0; attempt < 100; ++attempt) {
        QByteArray path = pattern;
        for (qsizetype i = path.size() - 6; i < path.size(); ++i)
            path[i] = kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
        Handle made(refused(SaveCall::Create, path)
                        ? INVALID_HANDLE_VALUE
                        : ::CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                        FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr),
                    path);
        if (made.valid())
            return made;
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return {};
    }
    ::SetLastError(ERROR_FILE_EXISTS);
    return {};
}

// Writes and flushes the temporary file to the disk; it stays open (in use).
// On failure it is closed and removed.
bool fillTemporary(Handle &file, const QByteArray &bytes)
{
    if (!stepFails(WriteFault::Write) && writeAll(file.get(), bytes, file.path()) && flush(file.get(), file.path()))
        return true;
    discard(file);
    return false;
}

// Windows keeps a rename in the volume's journal; what is left to ask for is
// that the new file's data reach the disk with its name, which a flush of
// the file in place does (the step that stands for the folder's sync).
bool flushInPlace(const QByteArray &folder, const std::wstring &path)
{
    if (refused(SaveCall::SyncFolder, folder))
        return false;
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                folder);
    // a program that opened it meanwhile without sharing: the file is in
    // place, and only the flush could not be asked for
    return !file.valid() || ::FlushFileBuffers(file.get());
}

// Whether another program holds the file open without letting it be
// replaced (an editor that shares it for reading only): asked before the
// replace, which may otherwise leave a file of its own behind when it fails
// half-way.
bool mayBeReplaced(const QByteArray &path)
{
    if (refused(SaveCall::Open, path))
        return false;
    Handle file(::CreateFileW(nativePath(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                path);
    if (file.valid())
        return true;
    const DWORD error = ::GetLastError();
    ::SetLastError(error);
    return error != ERROR_SHARING_VIOLATION;
}

// A lock is waited for this long at most: a copy holds one only for the
// steps of one save that must not meet another's, and a close with nobody
// to answer (the end of a session) must still end in time.
constexpr DWORD kLockWaitMs = 1000;

enum class Locked { Held, Busy, Failed };

// The lock that keeps two copies' saves of one folder's files apart: a
// named mutex of the system's, named after the folder's identity (its
// volume and file number, so that every path to it meets), in the global
// name space so that the copies of every user of the machine meet (or the
// session's where that is refused). No file of its own: nothing a user
// would see. A copy killed while holding it leaves it abandoned, which the
// next one takes as free.
class FolderLock {
public:
    ~FolderLock() { release(); }
    Locked take(const QByteArray &folder)
    {
        m_folder = folder;
        QByteArray identity;
        {
            Handle dir(refused(SaveCall::Open, folder)
                           ? INVALID_HANDLE_VALUE
                           : ::CreateFileW(nativePath(folder).c_str(), FILE_READ_ATTRIBUTES,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr),
                       folder);
            BY_HANDLE_FILE_INFORMATION info{};
            if (!dir.valid() || !::GetFileInformationByHandle(dir.get(), &info))
                return Locked::Failed;
            identity = QByteArray::number(qulonglong(info.dwVolumeSerialNumber), 16) + '-' +
                       QByteArray::number((qulonglong(info.nFileIndexHigh) << 32) | info.nFileIndexLow, 16);
        }
        if (refused(SaveCall::Lock, folder))
            return Locked::Failed;
        for (const wchar_t *space : {L"Global\\", L"Local\\"}) {
            const std::wstring name =
                space + QStringLiteral("Quillora-save-%1").arg(QLatin1String(identity)).toStdWString();
            m_mutex = ::CreateMutexW(nullptr, FALSE, name.c_str());
            if (m_mutex || ::GetLastError() != ERROR_ACCESS_DENIED)
                break;
            m_mutex = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str());
            if (m_mutex)
                break;
        }
        if (!m_mutex)
            return Locked::Failed;
        const DWORD waited = ::WaitForSingleObject(m_mutex, kLockWaitMs);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            m_held = true;
            return Locked::Held;
        }
        const DWORD error = waited == WAIT_TIMEOUT ? ERROR_LOCK_VIOLATION : ::GetLastError();
        ::CloseHandle(m_mutex);
        m_mutex = nullptr;
        ::SetLastError(error);
        return waited == WAIT_TIMEOUT ? Locked::Busy : Locked::Failed;
    }
    // given back even when the tests fail the call, as a close gives back a
    // lock on the other systems
    void release()
    {
        if (m_held) {
            refused(SaveCall::Unlock, m_folder);
            ::ReleaseMutex(m_mutex);
        }
        m_held = false;
        if (m_mutex)
            ::CloseHandle(m_mutex);
        m_mutex = nullptr;
    }

private:
    QByteArray m_folder;
    HANDLE m_mutex = nullptr;
    bool m_held = false;
};

QString systemError(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString said = length ? QString::fromWCharArray(text, int(length)).trimmed()
                          : QStringLiteral("error %1").arg(qulonglong(error));
    ::LocalFree(text);
    return said;
}

// The writer's errors, each with the system's reason (the last error unless
// given) for standard error: the file could not be made or put in place, or
// not every byte of it is surely on disk.
Exception cannotCreate(const QString &fileName, DWORD error = ::GetLastError())
{
    return Exception(QStringLiteral("Cannot create file %1").arg(fileName), error ? systemError(error) : QString());
}

Exception writeError(DWORD error = ::GetLastError())
{
    return Exception(QStringLiteral("Stream write error"), error ? systemError(error) : QString());
}

// A temporary file given up (closed and removed) because the file could not
// be made or put in place: the error to raise.
Exception givenUp(Handle &temporary, const QString &fileName)
{
    discard(temporary);
    return cannotCreate(fileName);
}

// The copy made to safety before a write in place, not needed any more; the
// last error kept for the error that follows.
void dropRescue(const QByteArray &copy)
{
    const DWORD error = ::GetLastError();
    removeFile(copy);
    ::SetLastError(error);
}

// A temporary file that could not be made because of the folder (not of the
// disk): a write in place may still save.
bool folderRefuses(DWORD error)
{
    return error == ERROR_ACCESS_DENIED;
}

QDateTime timeOf(const FILETIME &time)
{
    ULARGE_INTEGER t{};
    t.LowPart = time.dwLowDateTime;
    t.HighPart = time.dwHighDateTime;
    // 100 ns since 1601
    return QDateTime::fromSecsSinceEpoch(qint64(t.QuadPart / 10000000ULL) - 11644473600LL);
}

// Identity and names of an existing file, looked at without keeping it open.
bool identityOf(const QByteArray &path, BY_HANDLE_FILE_INFORMATION &info)
{
    if (refused(SaveCall::Open, path))
        return false;
    Handle file(::CreateFileW(nativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                              nullptr),
                path);
    return file.valid() && !refused(SaveCall::Stat, path) && ::GetFileInformationByHandle(file.get(), &info);
}

bool sameFile(const BY_HANDLE_FILE_INFORMATION &a, const BY_HANDLE_FILE_INFORMATION &b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

// The bytes written into the file itself, for a folder that takes no new
// file: first to safety (rescueFirst), then in place under the folder's
// lock, into the very file looked at and only if no other name shares it.
bool writeInPlace(const QString &fileName, const QByteArray &name, const QByteArray &target, const AsLooked &asLooked,
                  const QByteArray &bytes, const std::function<QByteArray()> &rescueFirst, DWORD refusal)
{
    BY_HANDLE_FILE_INFORMATION old{};
    if (!identityOf(target, old))
        throw cannotCreate(fileName, ::GetLastError());
    if (old.nNumberOfLinks > 1)
        throw cannotCreate(fileName, ERROR_TOO_MANY_LINKS);
    QByteArray copy;
    try {
        copy = rescueFirst();
    } catch (const Exception &) {
        // no safe place for the groups first: the folder's refusal it is
        throw cannotCreate(fileName, refusal);
    }
    FolderLock lock;
    if (lock.take(folderOf(target)) != Locked::Held) {
        dropRescue(copy);
        throw cannotCreate(fileName);
    }
    if ((asLooked && !asLooked(name)) || followLinks(name) != target) {
        dropRescue(copy);
        return false;
    }
    Handle file(refused(SaveCall::Open, target)
                    ? INVALID_HANDLE_VALUE
                    : ::CreateFileW(nativePath(target).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                target);
    BY_HANDLE_FILE_INFORMATION now{};
    if (!file.valid() || refused(SaveCall::Stat, target) || !::GetFileInformationByHandle(file.get(), &now)) {
        dropRescue(copy);
        throw cannotCreate(fileName);
    }
    if (!sameFile(now, old)) {
        dropRescue(copy);
        return false;
    }
    // from here on the file may be torn, and the copy holds the groups
    const bool whole = !stepFails(WriteFault::Write) && writeAll(file.get(), bytes, target) &&
                       !refused(SaveCall::Write, target) && ::SetEndOfFile(file.get()) && flush(file.get(), target);
    const DWORD error = ::GetLastError();
    if (!file.close() || !whole)
        throw InPlaceWriteError(writeError(error), copy);
    lock.release();
    dropRescue(copy);
    return true;
}

// A complete file whose writer is gone under the first free name copyName
// gives, and no longer hidden; the name of the copy, or empty when none was
// free.
QByteArray rescue(const QByteArray &folder, const QByteArray &path, const QDateTime &when, const CopyName &copyName)
{
    for (int n = 1; n <= 999; ++n) {
        const QByteArray name = copyName(when, n);
        const QByteArray to = inFolder(folder, name);
        if (!refused(SaveCall::Rename, to) &&
            ::MoveFileExW(nativePath(path).c_str(), nativePath(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
            DWORD attributes = 0;
            if (look(to, attributes))
                setAttributes(to, attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN));
            return name;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            break;
    }
    return {};
}

} // namespace

QByteArray WriterFolderOf(const QByteArray &fileName)
{
    return folderOf(followLinks(fileName));
}

QByteArray WriterNameOf(const QByteArray &fileName)
{
    return nameOf(followLinks(fileName));
}

// for the reader's look (TextFile.cpp)
QByteArray WindowsLinkEnd(const QByteArray &name);
QByteArray WindowsLinkEnd(const QByteArray &name)
{
    return followLinks(name);
}

QList<QByteArray> RemoveSaveLeftovers(const QByteArray &folder, const QByteArray &baseName, const CopyName &copyName)
{
    QList<QByteArray> made;
    // no save of this folder's files runs meanwhile: a Swap file is not
    // taken from under its writer's replace
    FolderLock lock;
    if (lock.take(folder) != Locked::Held)
        return made;
    // every kind's start (".Numbers.txt.quillora-")
    const QByteArray fixed = SaveTemporaryTemplate(baseName).chopped(11);
    struct Entry {
        QByteArray name;
        FILETIME written;
    };
    QList<Entry> entries;
    if (!refused(SaveCall::ListFolder, folder)) {
        WIN32_FIND_DATAW entry{};
        const HANDLE search = ::FindFirstFileExW(nativePath(inFolder(folder, fixed + '*')).c_str(), FindExInfoBasic,
                                                 &entry, FindExSearchNameMatch, nullptr, 0);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const QByteArray name = QFile::encodeName(QString::fromWCharArray(entry.cFileName));
                // the pattern's * also matches longer names and the system's 8.3
                // names: the writer's own name is checked in full; only plain files
                if (IsSaveTemporaryName(name, baseName) &&
                    !(entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
                    entries.push_back({name, entry.ftLastWriteTime});
            } while (::FindNextFileW(search, &entry));
            refused(SaveCall::Close, folder);
            ::FindClose(search);
        }
    }
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER settled{};
    settled.LowPart = now.dwLowDateTime;
    settled.HighPart = now.dwHighDateTime;
    settled.QuadPart -= ULONGLONG(kLeftoverSettledSeconds) * 10000000ULL; // in 100 ns
    for (const Entry &entry : std::as_const(entries)) {
        const QByteArray path = inFolder(folder, entry.name);
        // Its writer holds it open, sharing no delete and no write, while it
        // lives: an open that asks for them fails with a sharing violation.
        // Whatever the clocks say.
        {
            Handle probe(refused(SaveCall::Lock, path)
                             ? INVALID_HANDLE_VALUE
                             : ::CreateFileW(nativePath(path).c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
                         path);
            if (!probe.valid())
                continue;
        }
        switch (SaveTemporaryKind(entry.name, baseName)) {
        case SaveTemporary::Save: {
            // torn or whole, nobody knows: a save that never finished
            ULARGE_INTEGER written{};
            written.LowPart = entry.written.dwLowDateTime;
            written.HighPart = entry.written.dwHighDateTime;
            if (written.QuadPart < settled.QuadPart)
                removeFile(path);
            break;
        }
        case SaveTemporary::Copy:
        case SaveTemporary::Swap:
            // a complete file: someone's groups
            if (copyName) {
                const QByteArray copy = rescue(folder, path, timeOf(entry.written), copyName);
                if (!copy.isEmpty())
                    made << copy;
            }
            break;
        case SaveTemporary::None:
            break;
        }
    }
    return made;
}

bool WriteFileAtomically(const QString &fileName, const QByteArray &bytes, const AsLooked &asLooked,
                         const std::function<QByteArray()> &rescueFirst)
{
    const QByteArray name = QFile::encodeName(fileName);
    const QByteArray target = followLinks(name);
    // a device must never be replaced
    if (isDevice(target))
        throw cannotCreate(fileName, ERROR_INVALID_FUNCTION);
    DWORD old = 0;
    const bool replacing = look(target, old);
    // a folder in the way is not the program's to replace
    if (replacing && (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)))
        throw cannotCreate(fileName, ERROR_DIRECTORY);
    // a file its owner made read-only is kept as it is
    if (replacing && (old & FILE_ATTRIBUTE_READONLY))
        throw cannotCreate(fileName, ERROR_ACCESS_DENIED);
    const QByteArray folder = folderOf(target);
    Handle temporary = createTemporary(folder, nameOf(target));
    if (!temporary.valid()) {
        const DWORD error = ::GetLastError();
        if (replacing && rescueFirst && folderRefuses(error))
            return writeInPlace(fileName, name, target, asLooked, bytes, rescueFirst, error);
        throw cannotCreate(fileName, error);
    }
    if (!fillTemporary(temporary, bytes))
        throw writeError();
    if (stepFails(WriteFault::Replace))
        throw givenUp(temporary, fileName);

    // From the final look to the new file in place, no other copy's save
    // of this folder runs.
    FolderLock lock;
    if (lock.take(folder) != Locked::Held)
        throw givenUp(temporary, fileName);
    // a name that leads elsewhere now (made a link meanwhile) is a changed file
    if ((asLooked && !asLooked(name)) || followLinks(name) != target) {
        discard(temporary);
        return false;
    }
    const QByteArray swap = SaveTemporaryAs(temporary.path(), SaveTemporary::Swap);
    DWORD there = 0;
    const bool isThere = look(target, there);
    if (!isThere && !notThere(::GetLastError()))
        throw givenUp(temporary, fileName);
    if (isThere && (there & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY))) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        throw givenUp(temporary, fileName);
    }
    if (isThere && !mayBeReplaced(target))
        throw givenUp(temporary, fileName);
    // the temporary is hidden while it is written; in place it has the
    // attributes of the file it replaces (a new one: none)
    // (those a program may set: compression and the like are the volume's)
    constexpr DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                               FILE_ATTRIBUTE_TEMPORARY;
    const DWORD kept = isThere ? (there & settable) : 0;
    if (!setAttributes(temporary, kept ? kept : FILE_ATTRIBUTE_NORMAL))
        throw givenUp(temporary, fileName);
    // let go only now, under the lock: the clean-up waits for the lock
    temporary.close();
    const std::wstring targetPath = nativePath(target);
    const std::wstring temporaryPath = nativePath(temporary.path());
    if (!isThere) {
        // none there: one made since is never replaced
        if (refused(SaveCall::Rename, target) ||
            !::MoveFileExW(temporaryPath.c_str(), targetPath.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = ::GetLastError();
            removeFile(temporary.path());
            if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
                return false;
            throw cannotCreate(fileName, error);
        }
    } else {
        // the old file goes to a Swap name of ours (as the exchange on the
        // other systems), where it is asked about: the clean-up makes it a
        // side copy if the program is killed before it is removed. Keeps
        // the old file's security descriptor, streams and creation time.
        const bool replaced = !refused(SaveCall::Exchange, target) &&
                              ::ReplaceFileW(targetPath.c_str(), temporaryPath.c_str(), nativePath(swap).c_str(),
                                             REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
        if (!replaced) {
            const DWORD error = ::GetLastError();
            DWORD none = 0;
            if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER) {
                // a file system without it (some network shares): the look
                // under the lock is the whole check
                if (refused(SaveCall::Rename, target) ||
                    !::MoveFileExW(temporaryPath.c_str(), targetPath.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                    const DWORD failed = ::GetLastError();
                    removeFile(temporary.path());
                    throw cannotCreate(fileName, failed);
                }
            } else if (!look(target, none) && notThere(::GetLastError())) {
                // the old file went to the Swap name and the new one not in its
                // place (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2): the old one back
                if (!refused(SaveCall::Rename, target) &&
                    ::MoveFileExW(nativePath(swap).c_str(), targetPath.c_str(), MOVEFILE_WRITE_THROUGH))
                    removeFile(temporary.path());
                // else both kept: the old one waits under the Swap name
                throw cannotCreate(fileName, error);
            } else {
                // held open by another program without sharing, or not ours
                removeFile(temporary.path());
                throw cannotCreate(fileName, error);
            }
        } else if (asLooked && !asLooked(swap)) {
            // what was replaced is not the file looked at: theirs back in
            // place, ours gone
            if (refused(SaveCall::Exchange, target) ||
                !::ReplaceFileW(targetPath.c_str(), nativePath(swap).c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                nullptr, nullptr))
                // both kept: theirs waits under the Swap name
                throw cannotCreate(fileName, ::GetLastError());
            return false;
        } else {
            removeFile(swap); // the old file
        }
    }
    // the flush only makes lasting what is done: another copy need not wait for it
    lock.release();
    if (stepFails(WriteFault::SyncFolder) || !flushInPlace(folder, targetPath))
        throw writeError(::GetLastError());
    return true;
}

QByteArray WriteNewFile(const QByteArray &folder, const std::function<QByteArray(int)> &nameFor, int tries,
                        const QByteArray &bytes, const QByteArray &ownerLike)
{
    const QString firstName = QFile::decodeName(nameFor(1));
    // the side copy's temporary name is the numbers file's own; it is made
    // whole first, then given the first free name while still held open: a
    // rename that does not replace is as exclusive as CREATE_NEW, and nobody
    // ever sees half a copy
    Handle file = createTemporary(folder, nameOf(ownerLike));
    if (!file.valid())
        throw cannotCreate(firstName);
    if (!fillTemporary(file, bytes))
        throw writeError();
    // complete: from here a kill leaves it to the clean-up to name
    const QByteArray temporary = file.path();
    if (!renameOpen(file, SaveTemporaryAs(temporary, SaveTemporary::Copy)))
        throw givenUp(file, firstName);
    // a side copy is there to be found
    if (!setAttributes(file, FILE_ATTRIBUTE_NORMAL))
        throw givenUp(file, firstName);
    QByteArray made;
    DWORD error = 0;
    for (int n = 1; n <= tries && made.isEmpty() && !stepFails(WriteFault::Replace); ++n) {
        if (renameOpen(file, inFolder(folder, nameFor(n)))) {
            made = nameFor(n);
            break;
        }
        error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            break;
    }
    if (made.isEmpty()) {
        if (error == 0)
            error = ::GetLastError(); // a step the tests failed
        discard(file);
        throw cannotCreate(firstName, error);
    }
    file.close();
    if (stepFails(WriteFault::SyncFolder) || !flushInPlace(folder, nativePath(inFolder(folder, made))))
        throw writeError();
    return made;
}
