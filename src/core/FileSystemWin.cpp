// The file-system calls of the numbers file's reader and writer on
// Windows: each one Win32 call (or the few that make one promise where
// Win32 has no single call for it), told to the tests' call seam first.
#include "core/FileSystem.h"

#include "core/SaveCalls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// std::min and std::max, not the window system's macros
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace fs {

namespace {

thread_local Error t_last;

Fault faultOf(DWORD error)
{
    switch (error) {
    case ERROR_SUCCESS:
        return Fault::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return Fault::NotThere;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
        return Fault::Exists;
    case ERROR_ACCESS_DENIED:
        return Fault::Denied;
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_PARAMETER:
        return Fault::NotSupported;
    case ERROR_NOT_SAME_DEVICE:
        return Fault::Pinned;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return Fault::Busy;
    case ERROR_DIRECTORY:
        return Fault::IsFolder;
    case ERROR_TOO_MANY_LINKS:
        return Fault::TooManyNames;
    default:
        return Fault::Io;
    }
}

// The call failed as the system's last error says (as fault, when given):
// false, for the caller to return.
bool failed(Fault fault = Fault::None)
{
    const DWORD error = ::GetLastError();
    t_last = {fault == Fault::None ? faultOf(error) : fault, long(error)};
    return false;
}

// A call the tests' hook fails: it is not made, and fails as an I/O error.
bool refused(SaveCall call, const QByteArray &path)
{
    if (!SaveCallRefused(call, path))
        return false;
    ::SetLastError(ERROR_IO_DEVICE);
    failed();
    return true;
}

HANDLE handleOf(const File &file)
{
    return reinterpret_cast<HANDLE>(file.handle());
}

// A search of a folder's names, and a handle of the calls' own, closed
// when they go.
struct ClosesSearch {
    void operator()(HANDLE search) const { ::FindClose(search); }
};
using Search = std::unique_ptr<std::remove_pointer_t<HANDLE>, ClosesSearch>;
struct ClosesHandle {
    void operator()(HANDLE h) const { ::CloseHandle(h); }
};
using Owned = std::unique_ptr<std::remove_pointer_t<HANDLE>, ClosesHandle>;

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

// A device (\\.\NUL, COM1), never a file to be opened or replaced.
bool isDevice(const QByteArray &path)
{
    return nativePath(path).rfind(L"\\\\.\\", 0) == 0;
}

File opened(SaveCall call, const QByteArray &path, DWORD access, DWORD share, DWORD disposition, DWORD flags)
{
    File file;
    file.setPath(path);
    if (refused(call, path))
        return file;
    const HANDLE h = ::CreateFileW(nativePath(path).c_str(), access, share, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        failed();
    else
        file.take(reinterpret_cast<std::intptr_t>(h), path);
    return file;
}

qint64 secondsOf(const FILETIME &time)
{
    ULARGE_INTEGER t{};
    t.LowPart = time.dwLowDateTime;
    t.HighPart = time.dwHighDateTime;
    // 100 ns since 1601
    return qint64(t.QuadPart / 10000000ULL) - 11644473600LL;
}

void fill(Look &seen, const BY_HANDLE_FILE_INFORMATION &info)
{
    seen.identity = {quint64(info.dwVolumeSerialNumber), (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    seen.names = quint64(info.nNumberOfLinks);
    seen.size = qint64((quint64(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
    seen.modified = seen.changed = secondsOf(info.ftLastWriteTime);
    seen.attributes = info.dwFileAttributes;
}

Look::Kind kindOf(const QByteArray &path, DWORD attributes)
{
    if (attributes & FILE_ATTRIBUTE_DEVICE)
        return Look::Kind::Other;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && QFileInfo(QFile::decodeName(path)).isSymLink())
        return Look::Kind::Link;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? Look::Kind::Folder : Look::Kind::File;
}

bool lookAt(const QByteArray &path, Look &seen, bool follow)
{
    if (refused(SaveCall::Stat, path))
        return false;
    if (isDevice(path)) {
        seen = {};
        return true;
    }
    // the attributes alone are never refused for sharing
    const HANDLE h = ::CreateFileW(nativePath(path).c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return failed();
    const Owned file(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return failed();
    seen = {};
    fill(seen, info);
    seen.kind = follow ? kindOf({}, info.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_REPARSE_POINT))
                       : kindOf(path, info.dwFileAttributes);
    return true;
}

bool setAttributes(File &file, DWORD attributes)
{
    if (refused(SaveCall::Attributes, file.path()))
        return false;
    FILE_BASIC_INFO info{};
    info.FileAttributes = attributes;
    return ::SetFileInformationByHandle(handleOf(file), FileBasicInfo, &info, sizeof info) || failed();
}

// A file that is open here (with DELETE access) under another name, only
// when that name is free. The handle stays open, so the file stays in use
// throughout.
bool renameOpen(File &file, const QByteArray &to)
{
    const std::wstring name = nativePath(to);
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
    auto *info = reinterpret_cast<FILE_RENAME_INFO *>(buffer.data());
    info->ReplaceIfExists = FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = DWORD(name.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
    if (!::SetFileInformationByHandle(handleOf(file), FileRenameInfo, info, DWORD(buffer.size())))
        return failed();
    file.setPath(to);
    return true;
}

bool moveFile(const QByteArray &from, const QByteArray &to, DWORD flags)
{
    return ::MoveFileExW(nativePath(from).c_str(), nativePath(to).c_str(), flags | MOVEFILE_WRITE_THROUGH) || failed();
}

// Whether another program holds the file open without letting it be
// replaced (an editor that shares it for reading only): asked before the
// replace, which may otherwise leave a file of its own behind when it fails
// half-way.
bool mayBeReplaced(const QByteArray &path)
{
    const File file = opened(SaveCall::Open, path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    return file.isOpen() || t_last.fault != Fault::Busy;
}

// A lock is taken in the global name space, so that the copies of every
// user of the machine meet, or in the session's where that is refused.
HANDLE folderMutex(const QByteArray &identity)
{
    for (const wchar_t *space : {L"Global\\", L"Local\\"}) {
        const std::wstring name =
            space + QStringLiteral("Quillora-save-%1").arg(QLatin1String(identity)).toStdWString();
        if (const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, name.c_str()))
            return mutex;
        if (::GetLastError() != ERROR_ACCESS_DENIED)
            return nullptr;
        if (const HANDLE mutex = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, name.c_str()))
            return mutex;
    }
    return nullptr;
}

} // namespace

Error lastError()
{
    return t_last;
}

void setLastError(const Error &error)
{
    t_last = error;
    ::SetLastError(DWORD(error.code));
}

Error errorOf(Fault fault)
{
    switch (fault) {
    case Fault::None:
        return {};
    case Fault::NotThere:
        return {fault, ERROR_FILE_NOT_FOUND};
    case Fault::Exists:
        return {fault, ERROR_FILE_EXISTS};
    case Fault::Denied:
        return {fault, ERROR_ACCESS_DENIED};
    case Fault::NotSupported:
        return {fault, ERROR_NOT_SUPPORTED};
    case Fault::Pinned:
        return {fault, ERROR_NOT_SAME_DEVICE};
    case Fault::Busy:
        return {fault, ERROR_SHARING_VIOLATION};
    case Fault::NotAFile:
        return {fault, ERROR_INVALID_FUNCTION};
    case Fault::IsFolder:
        return {fault, ERROR_DIRECTORY};
    case Fault::IsLink:
        return {fault, ERROR_CANT_ACCESS_FILE};
    case Fault::TooManyNames:
        return {fault, ERROR_TOO_MANY_LINKS};
    case Fault::Io:
        break;
    }
    return {Fault::Io, ERROR_IO_DEVICE};
}

QString describe(const Error &error)
{
    if (!error.code)
        return {};
    wchar_t *text = nullptr;
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, DWORD(error.code), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString said = length ? QString::fromWCharArray(text, int(length)).trimmed()
                          : QStringLiteral("error %1").arg(qulonglong(error.code));
    ::LocalFree(text);
    return said;
}

namespace {

qsizetype lastSeparator(const QByteArray &path)
{
    return std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
}

} // namespace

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

// A symbolic link's target; a shortcut (.lnk) is a file of its own, as
// Windows treats it.
QByteArray followLinks(const QByteArray &path)
{
    QByteArray current = path;
    for (int hops = 0; hops < 40; ++hops) {
        if (refused(SaveCall::Stat, current))
            return current;
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!::GetFileAttributesExW(nativePath(current).c_str(), GetFileExInfoStandard, &data) ||
            !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || refused(SaveCall::ReadLink, current))
            return current;
        const QFileInfo info(QFile::decodeName(current));
        if (!info.isSymLink())
            return current;
        current = QFile::encodeName(info.symLinkTarget());
    }
    return current;
}

bool look(const QByteArray &path, Look &seen)
{
    return lookAt(path, seen, false);
}

bool lookThrough(const QByteArray &path, Look &seen)
{
    return lookAt(path, seen, true);
}

bool mayReplace(const QByteArray &, const Look &seen)
{
    // a file its owner made read-only is kept as it is
    if (!(seen.attributes & FILE_ATTRIBUTE_READONLY))
        return true;
    ::SetLastError(ERROR_ACCESS_DENIED);
    return failed();
}

bool ownsEveryFile()
{
    return false;
}

qint64 secondsNow()
{
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return secondsOf(now);
}

bool File::close()
{
    if (m_handle == kNone)
        return true;
    const HANDLE h = reinterpret_cast<HANDLE>(std::exchange(m_handle, kNone));
    const bool fails = refused(SaveCall::Close, m_path);
    return (::CloseHandle(h) || failed()) && !fails;
}

File createExclusive(const QByteArray &path, bool held)
{
    // held: others may read it, but nobody may delete, rename or write it,
    // which is how the clean-up tells that its writer lives
    return opened(SaveCall::Create, path, GENERIC_READ | GENERIC_WRITE | DELETE,
                  held ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_NEW,
                  held ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL);
}

File openToRead(const QByteArray &path, Look &seen)
{
    if (isDevice(path)) {
        ::SetLastError(ERROR_INVALID_FUNCTION);
        failed(Fault::NotAFile);
        return {};
    }
    // a file another program is writing (or holds without sharing) is not
    // read half-written
    File file = opened(SaveCall::Open, path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS);
    if (!file.isOpen())
        return file;
    BY_HANDLE_FILE_INFORMATION info{};
    if (refused(SaveCall::Stat, path) || (!::GetFileInformationByHandle(handleOf(file), &info) && !failed())) {
        const Error error = t_last;
        file.close();
        setLastError(error);
        return {};
    }
    seen = {};
    fill(seen, info);
    seen.kind = kindOf({}, info.dwFileAttributes & ~DWORD(FILE_ATTRIBUTE_REPARSE_POINT));
    if (seen.kind != Look::Kind::File || ::GetFileType(handleOf(file)) != FILE_TYPE_DISK) {
        file.close();
        setLastError(errorOf(Fault::NotAFile));
        return {};
    }
    return file;
}

qint64 read(File &file, char *data, qint64 size)
{
    if (refused(SaveCall::Read, file.path()))
        return -1;
    DWORD got = 0;
    if (!::ReadFile(handleOf(file), data, DWORD(std::min<qint64>(size, 1 << 30)), &got, nullptr)) {
        failed();
        return -1;
    }
    return qint64(got);
}

File openToWrite(const QByteArray &path)
{
    return opened(SaveCall::Open, path, GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
}

bool identity(const File &file, Identity &id)
{
    BY_HANDLE_FILE_INFORMATION info{};
    if (refused(SaveCall::Stat, file.path()))
        return false;
    if (!::GetFileInformationByHandle(handleOf(file), &info))
        return failed();
    id = {quint64(info.dwVolumeSerialNumber), (quint64(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

bool writeAll(File &file, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = DWORD(std::min<qsizetype>(bytes.size() - done, 1 << 20));
        DWORD written = 0;
        if (refused(SaveCall::Write, file.path()))
            return false;
        if (!::WriteFile(handleOf(file), bytes.constData() + done, chunk, &written, nullptr))
            return failed();
        if (written == 0) {
            ::SetLastError(ERROR_DISK_FULL);
            return failed();
        }
        done += written;
    }
    return true;
}

bool truncate(File &file, qint64 size)
{
    if (refused(SaveCall::Write, file.path()))
        return false;
    LARGE_INTEGER at{};
    at.QuadPart = size;
    return (::SetFilePointerEx(handleOf(file), at, nullptr, FILE_BEGIN) && ::SetEndOfFile(handleOf(file))) || failed();
}

bool sync(File &file)
{
    return !refused(SaveCall::Sync, file.path()) && (::FlushFileBuffers(handleOf(file)) || failed());
}

bool rename(File &file, const QByteArray &to)
{
    if (refused(SaveCall::Rename, to))
        return false;
    if (file.isOpen())
        return renameOpen(file, to);
    if (!moveFile(file.path(), to, 0))
        return false;
    file.setPath(to);
    return true;
}

bool rename(const QByteArray &from, const QByteArray &to)
{
    return !refused(SaveCall::Rename, to) && moveFile(from, to, 0);
}

bool renameOver(const QByteArray &from, const QByteArray &to)
{
    return !refused(SaveCall::Rename, to) && moveFile(from, to, MOVEFILE_REPLACE_EXISTING);
}

// ReplaceFileW puts a in b's place and b's file under the spare name (it
// keeps b's security descriptor, streams and creation time).
bool exchange(const QByteArray &a, const QByteArray &b, const QByteArray &spare, QByteArray &out)
{
    out = spare;
    if (refused(SaveCall::Exchange, b) || !mayBeReplaced(b))
        return false;
    if (::ReplaceFileW(nativePath(b).c_str(), nativePath(a).c_str(), nativePath(spare).c_str(),
                       REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return true;
    const Error error = {faultOf(::GetLastError()), long(::GetLastError())};
    // b's file went to the spare name and a's not in its place
    // (ERROR_UNABLE_TO_MOVE_REPLACEMENT_2): it goes back; else both kept,
    // b's file under the spare name
    Look there;
    if (error.code == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2 || (!look(b, there) && t_last.fault == Fault::NotThere))
        rename(spare, b);
    setLastError(error);
    return false;
}

bool link(File &file, const QByteArray &to)
{
    // one name a file: the complete copy moves to its own
    return !refused(SaveCall::Link, to) && renameOpen(file, to);
}

void remove(const QByteArray &path)
{
    if (!refused(SaveCall::Unlink, path))
        ::DeleteFileW(nativePath(path).c_str());
}

bool prepareToPlace(File &file, const Look *there)
{
    // in place it has the attributes of the file it replaces (a new one:
    // none), those a program may set (compression and the like are the
    // volume's); hidden only while it was written
    constexpr DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                               FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                               FILE_ATTRIBUTE_TEMPORARY;
    const DWORD kept = there ? (there->attributes & settable) : 0;
    if (!setAttributes(file, kept ? kept : FILE_ATTRIBUTE_NORMAL))
        return false;
    // a file held open is neither renamed nor replaced: let go under the
    // folder's lock, which the clean-up waits for
    return file.close() || failed();
}

bool show(File &file)
{
    return setAttributes(file, FILE_ATTRIBUTE_NORMAL);
}

bool show(const QByteArray &path)
{
    if (refused(SaveCall::Attributes, path))
        return false;
    const std::wstring native = nativePath(path);
    const DWORD attributes = ::GetFileAttributesW(native.c_str());
    return (attributes != INVALID_FILE_ATTRIBUTES &&
            ::SetFileAttributesW(native.c_str(), attributes & ~DWORD(FILE_ATTRIBUTE_HIDDEN))) ||
           failed();
}

// The replace keeps the old file's owner and security descriptor.
bool giveOwner(File &, const Look &)
{
    return true;
}

bool copyPermissions(File &, const QByteArray &, const Look &)
{
    return true;
}

// Windows keeps a rename in the volume's journal; what is left to ask for
// is that the new file's data reach the disk with its name, which a flush
// of the file in place does.
bool syncFolder(const QByteArray &folder, const QByteArray &placed)
{
    if (refused(SaveCall::SyncFolder, folder))
        return false;
    if (placed.isEmpty())
        return true;
    const HANDLE h =
        ::CreateFileW(nativePath(placed).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // a program that opened it meanwhile without sharing: the file is in
    // place, and only the flush could not be asked for
    if (h == INVALID_HANDLE_VALUE)
        return true;
    const Owned file(h);
    return ::FlushFileBuffers(h) || failed();
}

bool makeFolders(const QByteArray &folder)
{
    if (refused(SaveCall::MakeFolder, folder))
        return false;
    // the system's last error, as the failed CreateDirectory left it
    return QDir().mkpath(QFile::decodeName(folder)) || failed();
}

bool listFolder(const QByteArray &folder, const QByteArray &start, QList<QByteArray> &names)
{
    if (refused(SaveCall::ListFolder, folder))
        return false;
    WIN32_FIND_DATAW entry{};
    const HANDLE first = ::FindFirstFileExW(nativePath(inFolder(folder, start + '*')).c_str(), FindExInfoBasic, &entry,
                                            FindExSearchNameMatch, nullptr, 0);
    if (first == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND || failed();
    const Search search(first);
    do {
        // the pattern's * also matches the system's 8.3 names: the start is
        // checked in full
        const QByteArray name = QFile::encodeName(QString::fromWCharArray(entry.cFileName));
        if (name.startsWith(start))
            names << name;
    } while (::FindNextFileW(search.get(), &entry));
    refused(SaveCall::Close, folder);
    return true;
}

// A named mutex of the system's, named after the folder's identity (its
// volume and file number, so that every path to it meets). A copy killed
// while holding it leaves it abandoned, which the next one takes as free.
Locked FolderLock::take(const QByteArray &folder, int waitMs)
{
    m_folder = folder;
    Look seen;
    {
        const File dir =
            opened(SaveCall::Open, folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        BY_HANDLE_FILE_INFORMATION info{};
        if (!dir.isOpen() || !::GetFileInformationByHandle(handleOf(dir), &info)) {
            failed();
            return Locked::Failed;
        }
        fill(seen, info);
    }
    if (refused(SaveCall::Lock, folder))
        return Locked::Failed;
    const QByteArray identity =
        QByteArray::number(seen.identity.device, 16) + '-' + QByteArray::number(seen.identity.file, 16);
    const HANDLE mutex = folderMutex(identity);
    if (!mutex) {
        failed();
        return Locked::Failed;
    }
    const DWORD waited = ::WaitForSingleObject(mutex, DWORD(waitMs));
    if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
        // the mutex's handle is closed as a file's is
        m_held.take(reinterpret_cast<std::intptr_t>(mutex), {});
        m_locked = true;
        return Locked::Held;
    }
    const DWORD error = waited == WAIT_TIMEOUT ? ERROR_LOCK_VIOLATION : ::GetLastError();
    ::CloseHandle(mutex);
    ::SetLastError(error);
    failed();
    return waited == WAIT_TIMEOUT ? Locked::Busy : Locked::Failed;
}

// given back even when the tests fail the call, as a close gives back a
// lock on the other systems
void FolderLock::release()
{
    if (m_locked) {
        refused(SaveCall::Unlock, m_folder);
        ::ReleaseMutex(handleOf(m_held));
    }
    m_locked = false;
    m_held.close();
}

// Its writer holds it open, sharing no delete and no write, while it lives:
// an open that asks for them fails with a sharing violation. Whatever the
// clocks say.
Writer claimLeftover(const QByteArray &path, const Look &seen, File &claim)
{
    claim = opened(SaveCall::Lock, path, GENERIC_READ | DELETE, FILE_SHARE_READ, OPEN_EXISTING,
                   FILE_FLAG_OPEN_REPARSE_POINT);
    if (!claim.isOpen())
        return t_last.fault == Fault::Busy ? Writer::Alive : Writer::Failed;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handleOf(claim), &info))
        return Writer::Failed;
    Look now;
    fill(now, info);
    return now.identity == seen.identity ? Writer::Gone : Writer::Failed;
}

} // namespace fs
