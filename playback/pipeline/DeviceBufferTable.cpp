/*
 * Keeps the device's queued buffers as a fixed table of entries with signed sequence numbers, plus
 * a ring (m_order) recording which entry got each sequence. acquire numbers a free entry,
 * markFinished negates it when the device is done, and reclaiming walks m_order from the oldest
 * unreclaimed sequence, freeing entries only while each in turn has finished, so a completion out
 * of order waits for older ones. The counters are kept in step under one mutex.
 */
#include "pipeline/DeviceBufferTable.h"

#include <algorithm>
#include <stdexcept>

namespace tunaro {

DeviceBufferTable::DeviceBufferTable(std::size_t entries, Reclaim onReclaim)
    : m_entries(entries), m_order(entries), m_onReclaim(std::move(onReclaim))
{
    if (entries == 0)
        throw std::invalid_argument("device buffer table needs an entry");
}

std::optional<std::size_t> DeviceBufferTable::acquire(std::span<const std::byte> pcm)
{
    std::scoped_lock lock(m_mutex);
    // Reclaiming first frees entries whose buffers finished, so a table that looked full can still
    // yield one.
    reclaimFinishedLocked();
    for (std::size_t index = 0; index < m_entries.size(); ++index) {
        Entry& entry = m_entries[index];
        if (entry.sequence != 0)
            continue;
        entry.sequence = static_cast<std::int64_t>(++m_submitted);
        entry.pcm = pcm;
        // m_order has one slot per entry and no more entries than that are ever unreclaimed, so
        // slot (sequence - 1) % size is never still in use.
        m_order[(m_submitted - 1) % m_order.size()] = index;
        return index;
    }
    return std::nullopt;
}

bool DeviceBufferTable::markFinished(std::uint64_t index, BufferOutcome outcome)
{
    std::scoped_lock lock(m_mutex);
    // A stray or repeated completion must not free an entry twice.
    const bool failed = outcome == BufferOutcome::Failed;
    if (index < m_entries.size() && m_entries[index].sequence > 0) {
        m_entries[index].sequence = -m_entries[index].sequence;
        if (outcome == BufferOutcome::Played)
            m_playedBytes += m_entries[index].pcm.size();
        m_anyFailed = m_anyFailed || failed;
        ++m_finishedWaiting;
    }
    // Entries still at the device; e.g. 40 submitted, 30 reclaimed and 4 finished leaves 6
    // playing, below kLowWater, so the output thread is woken.
    const std::uint64_t playing = m_submitted - m_reclaimed - m_finishedWaiting;
    return failed || m_finishedWaiting >= std::min<std::uint64_t>(kBatch, m_entries.size())
        || playing < kLowWater;
}

std::size_t DeviceBufferTable::reclaimFinished()
{
    std::scoped_lock lock(m_mutex);
    return reclaimFinishedLocked();
}

std::size_t DeviceBufferTable::reclaimFinishedLocked()
{
    std::size_t count = 0;
    while (m_reclaimed < m_submitted) {
        Entry& entry = m_entries[m_order[m_reclaimed % m_order.size()]];
        // Stops at the first entry, in submission order, not yet negated; e.g. sequence 5 finished
        // while 4 still plays keeps both until 4 finishes.
        if (entry.sequence != -static_cast<std::int64_t>(m_reclaimed + 1))
            break;
        if (m_onReclaim)
            m_onReclaim(entry.pcm);
        entry = Entry{};
        ++m_reclaimed;
        --m_finishedWaiting;
        ++count;
    }
    return count;
}

bool DeviceBufferTable::allFinished()
{
    std::scoped_lock lock(m_mutex);
    reclaimFinishedLocked();
    return m_reclaimed == m_submitted;
}

std::int64_t DeviceBufferTable::sequence(std::size_t index) const
{
    std::scoped_lock lock(m_mutex);
    return m_entries.at(index).sequence;
}

std::uint64_t DeviceBufferTable::submitted() const
{
    std::scoped_lock lock(m_mutex);
    return m_submitted;
}

std::uint64_t DeviceBufferTable::reclaimed() const
{
    std::scoped_lock lock(m_mutex);
    return m_reclaimed;
}

std::uint64_t DeviceBufferTable::playedBytes() const
{
    std::scoped_lock lock(m_mutex);
    return m_playedBytes;
}

bool DeviceBufferTable::anyFailed() const
{
    std::scoped_lock lock(m_mutex);
    return m_anyFailed;
}

} // namespace tunaro
