#pragma once

#include "core/DiskGuard.h"

#include <QString>

#include <cstdint>
#include <mutex>

// The window's groups and highest number as its edits hold them, kept as
// they change (on the window's thread) so that code on another thread can
// take them without waiting for the window: a signal's save, the loss of the
// display. 70 texts: a copy is cheap.
class KeptGroups {
public:
    void Set(const GroupsSnapshot &all)
    {
        std::lock_guard lock(m_lock);
        m_groups = all;
    }
    // k (1..10), p (1..6)
    void SetName(int k, const QString &name)
    {
        std::lock_guard lock(m_lock);
        m_groups.names[size_t(k - 1)] = name;
    }
    void SetNumber(int k, int p, const QString &number)
    {
        std::lock_guard lock(m_lock);
        m_groups.numbers[size_t(k - 1)][size_t(p - 1)] = number;
    }
    void SetMaxNumber(int32_t maxNumber)
    {
        std::lock_guard lock(m_lock);
        m_groups.maxNumber = maxNumber;
    }
    GroupsSnapshot Get() const
    {
        std::lock_guard lock(m_lock);
        return m_groups;
    }

private:
    mutable std::mutex m_lock;
    GroupsSnapshot m_groups;
};
