// What the file-system calls of every system share.
#include "core/FileSystem.h"

#include <utility>

namespace fs {

bool stepFails(WriteFault step)
{
    if (!WriteStepFails(step))
        return false;
    // The step fails as an I/O error, so callers read the same last error a real failed write
    // would leave.
    setLastError(errorOf(Fault::Io));
    return true;
}

File::File(File &&other) noexcept : m_handle(std::exchange(other.m_handle, kNone)), m_path(std::move(other.m_path))
{
}

File &File::operator=(File &&other) noexcept
{
    if (this != &other) {
        // The handle this File holds is closed first, so a move-assign never leaks it.
        close();
        m_handle = std::exchange(other.m_handle, kNone);
        m_path = std::move(other.m_path);
    }
    return *this;
}

} // namespace fs
