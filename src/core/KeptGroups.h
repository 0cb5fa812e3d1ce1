#pragma once

#include "core/DiskGuard.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

// The window's groups and highest number as its edits hold them, kept as
// they change (on the window's thread) so that code on another thread can
// take them without waiting for the window: a signal's save, the loss of the
// display. 70 texts: a copy is cheap.
//
// Only states the window showed are kept: a change of many edits (a paste,
// a load) is held while it is made and kept whole when it ends, never step
// by step (a paste empties an edit before it fills it).
class KeptGroups {
public:
    void Set(const GroupsSnapshot &all)
    {
        std::lock_guard lock(m_lock);
        m_groups = all;
    }
    // k (1..10), p (1..6); while a change is held, its end keeps them
    void SetName(int k, const QString &name)
    {
        std::lock_guard lock(m_lock);
        if (m_held == 0)
            m_groups.names[size_t(k - 1)] = name;
    }
    void SetNumber(int k, int p, const QString &number)
    {
        std::lock_guard lock(m_lock);
        if (m_held == 0)
            m_groups.numbers[size_t(k - 1)][size_t(p - 1)] = number;
    }
    void SetMaxNumber(int32_t maxNumber)
    {
        std::lock_guard lock(m_lock);
        if (m_held == 0)
            m_groups.maxNumber = maxNumber;
    }
    GroupsSnapshot Get() const
    {
        std::lock_guard lock(m_lock);
        return m_groups;
    }

    // One change of many edits, from its making to its end: what it made
    // (after(), on the window's thread) is kept when the outermost one ends.
    class OneChange {
    public:
        OneChange(KeptGroups &kept, std::function<GroupsSnapshot()> after) : m_kept(kept), m_after(std::move(after))
        {
            std::lock_guard lock(m_kept.m_lock);
            ++m_kept.m_held;
        }
        ~OneChange()
        {
            const GroupsSnapshot made = m_after();
            std::lock_guard lock(m_kept.m_lock);
            if (--m_kept.m_held == 0)
                m_kept.m_groups = made;
        }
        OneChange(const OneChange &) = delete;
        OneChange &operator=(const OneChange &) = delete;

    private:
        KeptGroups &m_kept;
        std::function<GroupsSnapshot()> m_after;
    };

    // What a save with nobody there took last (a signal's, the end's), so
    // that the end can tell whether the window changed the groups after it.
    void Saved(const GroupsSnapshot &groups)
    {
        std::lock_guard lock(m_lock);
        m_saved = groups;
    }
    // The groups kept now, when no such save took them yet or they differ
    // from what it took.
    std::optional<GroupsSnapshot> UnsavedChange() const
    {
        std::lock_guard lock(m_lock);
        if (m_saved && *m_saved == m_groups)
            return std::nullopt;
        return m_groups;
    }

private:
    mutable std::mutex m_lock;
    GroupsSnapshot m_groups;
    std::optional<GroupsSnapshot> m_saved;
    int m_held = 0;
};
