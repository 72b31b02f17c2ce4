#pragma once

#include "device/AudioDevice.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace tunaro {

// The buffers queued at the audio device. An entry's sequence number is 0 while free, 1, 2, 3 ...
// in submission order while at the device, and negated once the device reports it finished;
// entries are reclaimed strictly in submission order.
// Output thread: acquire, reclaimFinished, allFinished. markFinished: the device thread for each
// completion, the output thread for a buffer the device refused. One lock guards everything.
// markFinished() says when the output thread is worth waking: once kBatch entries wait to be
// reclaimed, at once while fewer than kLowWater are still playing (the device close to running
// dry, or a stream's last buffers playing out), and at once when one failed.
class DeviceBufferTable {
public:
    // Called for each reclaimed entry, oldest first, with the table's lock held.
    using Reclaim = std::function<void(std::span<const std::byte> pcm)>;
    static constexpr std::size_t kBatch = 8;
    static constexpr std::size_t kLowWater = 16;

    DeviceBufferTable(std::size_t entries, Reclaim onReclaim);

    // Reclaims finished entries, then takes the first free one for pcm and numbers it.
    // Returns the entry's index, which is the cookie for the device, or nullopt when all
    // entries are at the device.
    std::optional<std::size_t> acquire(std::span<const std::byte> pcm);
    // The entry at index (its cookie) is done with: the device completed it (device thread), or
    // refused it (output thread, as Failed). True when the output thread is worth waking (see
    // above).
    bool markFinished(std::uint64_t index, BufferOutcome outcome);
    std::size_t reclaimFinished();
    // Everything submitted has been reclaimed (after reclaiming what has finished).
    bool allFinished();

    std::size_t entryCount() const { return m_entries.size(); }
    std::int64_t sequence(std::size_t index) const;
    std::uint64_t submitted() const;
    std::uint64_t reclaimed() const;
    // The bytes of every buffer the device has reported played so far (not dropped or failed).
    std::uint64_t playedBytes() const;
    // Whether the device reported a buffer Failed.
    bool anyFailed() const;

private:
    struct Entry {
        std::int64_t sequence = 0;
        std::span<const std::byte> pcm;
    };

    std::size_t reclaimFinishedLocked();

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    std::vector<std::size_t> m_order; // entry index by (sequence - 1) % size: submission order
    std::uint64_t m_submitted = 0;
    std::uint64_t m_reclaimed = 0;
    std::uint64_t m_playedBytes = 0;
    bool m_anyFailed = false;
    std::uint64_t m_finishedWaiting = 0; // finished, not yet reclaimed
    Reclaim m_onReclaim;
};

} // namespace tunaro
