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
#include <string>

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

class Handle {
public:
    explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : m_h(h) {}
    ~Handle() { close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    HANDLE get() const { return m_h; }
    void reset(HANDLE h)
    {
        close();
        m_h = h;
    }
    bool valid() const { return m_h != INVALID_HANDLE_VALUE; }
    // false when closing failed (the handle is gone either way)
    bool close()
    {
        const bool ok = !valid() || ::CloseHandle(m_h);
        m_h = INVALID_HANDLE_VALUE;
        return ok;
    }

private:
    HANDLE m_h;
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

// A symbolic link's target (the name itself when it is none); a shortcut
// (.lnk) is a file of its own, as Windows treats it.
QByteArray followLinks(const QByteArray &path)
{
    QByteArray current = path;
    for (int hops = 0; hops < 40; ++hops) {
        const QFileInfo info(QFile::decodeName(current));
        if (!info.isSymbolicLink())
            return current;
        current = QFile::encodeName(info.symLinkTarget());
    }
    return current;
}

// INVALID_FILE_ATTRIBUTES when there is nothing of that name
DWORD attributesOf(const std::wstring &path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return INVALID_FILE_ATTRIBUTES;
    return data.dwFileAttributes;
}

bool writeAll(HANDLE h, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (!::WriteFile(h, bytes.constData() + done, chunk, &written, nullptr) || written == 0)
            return false;
        done += written;
    }
    return true;
}

// A new hidden file under the writer's temporary name in the folder, made
// exclusively (CREATE_NEW) and shared with nobody while it is written.
bool createTemporary(const QByteArray &folder, const QByteArray &baseName, QByteArray &path, Handle &file)
{
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (WriteStepFails(WriteFault::Create))
        return false;
    const QByteArray pattern = inFolder(folder, SaveTemporaryTemplate(baseName));
    for (int attempt = 0; attempt < 100; ++attempt) {
        path = pattern;
        for (qsizetype i = path.size() - 6; i < path.size(); ++i)
            path[i] = kLetters[QRandomGenerator::system()->bounded(int(sizeof kLetters - 1))];
        HANDLE h = ::CreateFileW(nativePath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                 CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            file.reset(h);
            return true;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

// Writes, flushes to the disk and closes the temporary file; it is removed on
// failure. A throwing step hook (the program killed there) leaves it, closed.
bool fillTemporary(Handle &file, const QByteArray &path, const QByteArray &bytes)
{
    const bool whole =
        !WriteStepFails(WriteFault::Write) && writeAll(file.get(), bytes) && ::FlushFileBuffers(file.get());
    if (file.close() && whole)
        return true;
    ::DeleteFileW(nativePath(path).c_str());
    return false;
}

// Windows keeps the file's data and its name in the journal of the volume;
// what is left to ask for is that the new file's data reach the disk with
// the name, which FlushFileBuffers on the file in place does.
bool flushInPlace(const std::wstring &path)
{
    Handle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    // a program that opened it meanwhile without sharing: the file is in
    // place, and only the flush could not be asked for
    return !file.valid() || ::FlushFileBuffers(file.get());
}

// Whether another program holds the file open without letting it be
// replaced (an editor that shares it for reading only): asked before the
// replace, which may otherwise leave a file of its own behind when it fails
// half-way.
bool mayBeReplaced(const std::wstring &path)
{
    Handle file(::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    return file.valid() || ::GetLastError() != ERROR_SHARING_VIOLATION;
}

Exception cannotCreate(const QString &fileName)
{
    return Exception(QStringLiteral("Cannot create file %1").arg(fileName));
}

Exception writeError()
{
    return Exception(QStringLiteral("Stream write error"));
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

void RemoveSaveLeftovers(const QByteArray &folder, const QByteArray &baseName)
{
    const QByteArray fixed = SaveTemporaryTemplate(baseName).chopped(6);
    const std::wstring pattern = nativePath(inFolder(folder, fixed + '*'));
    WIN32_FIND_DATAW entry{};
    const HANDLE search =
        ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return;
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER settled{};
    settled.LowPart = now.dwLowDateTime;
    settled.HighPart = now.dwHighDateTime;
    settled.QuadPart -= 60ULL * 10000000ULL; // a minute, in 100 ns
    do {
        const QString name = QString::fromWCharArray(entry.cFileName);
        // the pattern's * also matches longer names and the system's 8.3 names:
        // the writer's own name is checked in full
        if (!IsSaveTemporaryName(QFile::encodeName(name), baseName))
            continue;
        if (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            continue;
        ULARGE_INTEGER written{};
        written.LowPart = entry.ftLastWriteTime.dwLowDateTime;
        written.HighPart = entry.ftLastWriteTime.dwHighDateTime;
        if (written.QuadPart < settled.QuadPart)
            ::DeleteFileW(nativePath(inFolder(folder, QFile::encodeName(name))).c_str());
    } while (::FindNextFileW(search, &entry));
    ::FindClose(search);
}

bool WriteFileAtomically(const QString &fileName, const QByteArray &bytes, const std::function<bool()> &stillAsLooked)
{
    const QByteArray target = followLinks(QFile::encodeName(fileName));
    const std::wstring targetPath = nativePath(target);
    const DWORD old = attributesOf(targetPath);
    const bool replacing = old != INVALID_FILE_ATTRIBUTES;
    // a folder or a device must never be replaced, and a read-only file is
    // one its owner asked to be kept as it is
    if (replacing && (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_READONLY)))
        throw cannotCreate(fileName);
    const QByteArray folder = folderOf(target);
    QByteArray temporary;
    Handle file;
    if (!createTemporary(folder, nameOf(target), temporary, file))
        throw cannotCreate(fileName);
    const std::wstring temporaryPath = nativePath(temporary);
    if (!fillTemporary(file, temporary, bytes))
        throw writeError();
    if (WriteStepFails(WriteFault::Replace)) {
        ::DeleteFileW(temporaryPath.c_str());
        throw cannotCreate(fileName);
    }
    // a name that leads elsewhere now (made a link meanwhile) is a changed file
    if ((stillAsLooked && !stillAsLooked()) || followLinks(QFile::encodeName(fileName)) != target) {
        ::DeleteFileW(temporaryPath.c_str());
        return false;
    }
    bool placed = false;
    if (replacing && !mayBeReplaced(targetPath)) {
        ::DeleteFileW(temporaryPath.c_str());
        throw cannotCreate(fileName);
    }
    if (replacing) {
        // keeps the old file's security descriptor, streams and creation time
        placed = ::ReplaceFileW(targetPath.c_str(), temporaryPath.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                nullptr, nullptr);
        const DWORD error = placed ? ERROR_SUCCESS : ::GetLastError();
        if (!placed && attributesOf(targetPath) == INVALID_FILE_ATTRIBUTES) {
            // the old file was taken away and the new one not put in its
            // place (ERROR_UNABLE_TO_MOVE_REPLACEMENT): the new one is all
            // there is of the groups, and must not be removed
            if (!::MoveFileExW(temporaryPath.c_str(), targetPath.c_str(), MOVEFILE_WRITE_THROUGH))
                throw cannotCreate(fileName);
            placed = true;
        } else if (error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
                   error == ERROR_INVALID_PARAMETER) {
            // a file system without it (some network shares)
            placed = ::MoveFileExW(temporaryPath.c_str(), targetPath.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        }
    } else {
        placed = ::MoveFileExW(temporaryPath.c_str(), targetPath.c_str(), MOVEFILE_WRITE_THROUGH);
    }
    if (!placed) {
        // held open by another program without sharing, or not ours to change
        ::DeleteFileW(temporaryPath.c_str());
        throw cannotCreate(fileName);
    }
    // the temporary was hidden; the file in place has the old one's attributes
    ::SetFileAttributesW(targetPath.c_str(), replacing ? old : FILE_ATTRIBUTE_NORMAL);
    if (WriteStepFails(WriteFault::SyncFolder) || !flushInPlace(targetPath))
        throw writeError();
    return true;
}

QByteArray WriteNewFile(const QByteArray &folder, const std::function<QByteArray(int)> &nameFor, int tries,
                        const QByteArray &bytes, const QByteArray &ownerLike)
{
    const auto failed = [&] { return cannotCreate(QFile::decodeName(nameFor(1))); };
    // the side copy's temporary name is the numbers file's own; it is made
    // whole first, then given the first free name: a rename that does not
    // replace (no MOVEFILE_REPLACE_EXISTING) is as exclusive as CREATE_NEW,
    // and nobody ever sees half a copy
    QByteArray temporary;
    Handle file;
    if (!createTemporary(folder, nameOf(ownerLike), temporary, file))
        throw failed();
    const std::wstring temporaryPath = nativePath(temporary);
    if (!fillTemporary(file, temporary, bytes))
        throw writeError();
    // a side copy is there to be found
    ::SetFileAttributesW(temporaryPath.c_str(), FILE_ATTRIBUTE_NORMAL);
    QByteArray made;
    for (int n = 1; n <= tries && made.isEmpty() && !WriteStepFails(WriteFault::Replace); ++n) {
        if (::MoveFileExW(temporaryPath.c_str(), nativePath(inFolder(folder, nameFor(n))).c_str(),
                          MOVEFILE_WRITE_THROUGH)) {
            made = nameFor(n);
            break;
        }
        const DWORD error = ::GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            break;
    }
    if (made.isEmpty()) {
        ::DeleteFileW(temporaryPath.c_str());
        throw failed();
    }
    if (WriteStepFails(WriteFault::SyncFolder) || !flushInPlace(nativePath(inFolder(folder, made))))
        throw writeError();
    return made;
}
