/*
 * Keeps decoded frames in a fixed ring tracked by three counters that only grow (m_written,
 * m_handedOut and m_released), all under one mutex. setFormat must run once before any frame. It
 * sizes the slots and sets the batch and low-water thresholds that commitFrame and worthFilling
 * use to decide whether to wake a waiting side. next() answers a failure first, then the pending
 * format, then frames, then the end.
 */
#include "pipeline/PcmRing.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace tunaro {

void PcmRing::setFormat(const FormatRecord& format)
{
    if (format.bytesPerFrame == 0 || format.bytesPerFrame > kMaxBytes)
        throw std::invalid_argument("unusable PCM frame size");
    std::scoped_lock lock(m_mutex);
    if (m_slots != 0)
        throw std::logic_error("PCM format set twice");
    m_format = format;
    // E.g. 4,608-byte frames give 524288 / 4608 = 113 slots and a batch of 56.
    m_slots = kMaxBytes / format.bytesPerFrame;
    m_batch = std::max<std::size_t>(1, m_slots / 2);
    // Whole frames covering kLowWaterMilliseconds, rounded up; a format that does not say its
    // frame's length is treated as 1,152 samples at 44.1 kHz.
    const std::uint64_t samples = format.samplesPerFrame != 0 ? format.samplesPerFrame : 1152;
    const std::uint64_t rate = format.sampleRate != 0 ? format.sampleRate : 44100;
    // With the defaults, frameMs is 1152000 / 44100 = 26 and the low water is (500 + 25) / 26 = 20
    // frames; the max keeps the divisor above zero.
    const std::uint64_t frameMs = std::max<std::uint64_t>(1, samples * 1000 / rate);
    m_lowWater = std::clamp<std::size_t>((kLowWaterMilliseconds + frameMs - 1) / frameMs, 1, m_batch);
    m_storage.assign(m_slots * format.bytesPerFrame, std::byte{0});
    m_formatPending = true;
}

std::span<std::byte> PcmRing::frameRoom()
{
    std::scoped_lock lock(m_mutex);
    if (m_slots == 0 || m_written - m_released >= m_slots) {
        m_producerWaiting = m_slots != 0;
        return {};
    }
    // The counters only grow, so the count modulo m_slots gives the slot.
    const std::size_t slot = m_written % m_slots;
    return std::span<std::byte>(m_storage.data() + slot * m_format.bytesPerFrame, m_format.bytesPerFrame);
}

bool PcmRing::commitFrame()
{
    std::scoped_lock lock(m_mutex);
    if (m_slots == 0 || m_written - m_released >= m_slots)
        throw std::logic_error("PCM ring overfilled");
    ++m_written;
    // A waiting consumer is woken when a batch is ready beyond what it has been handed, when the
    // ring is full, or when the device holds fewer than lowWater frames.
    const bool worth = m_consumerWaiting
                       && (m_written - m_handedOut >= m_batch || m_written - m_released == m_slots
                           || m_handedOut - m_released < m_lowWater);
    if (worth)
        m_consumerWaiting = false;
    return worth;
}

void PcmRing::putEnd()
{
    std::scoped_lock lock(m_mutex);
    m_ended = true;
}

void PcmRing::fail()
{
    std::scoped_lock lock(m_mutex);
    m_failed = true;
}

PcmRing::Item PcmRing::next()
{
    std::scoped_lock lock(m_mutex);
    // A failure hides even frames that are already ready.
    if (m_failed)
        return Item{Item::Kind::Failed, {}, {}};
    if (m_formatPending) {
        m_formatPending = false;
        return Item{Item::Kind::Format, m_format, {}};
    }
    if (m_handedOut < m_written) {
        const std::size_t slot = m_handedOut++ % m_slots;
        return Item{Item::Kind::Frame, m_format,
                    std::span<const std::byte>(m_storage.data() + slot * m_format.bytesPerFrame,
                                               m_format.bytesPerFrame)};
    }
    if (m_ended)
        return Item{Item::Kind::End, m_format, {}};
    // Lets the next commitFrame report that a wake-up is worth it.
    m_consumerWaiting = true;
    return Item{};
}

void PcmRing::release()
{
    std::scoped_lock lock(m_mutex);
    if (m_released >= m_handedOut)
        throw std::logic_error("PCM frame released twice");
    ++m_released;
}

bool PcmRing::worthFilling()
{
    std::scoped_lock lock(m_mutex);
    // E.g. 113 slots with 60 in use leave 53 free, under a batch of 56, so there is no wake-up
    // yet.
    const bool worth = m_producerWaiting && m_slots - (m_written - m_released) >= m_batch;
    if (worth)
        m_producerWaiting = false;
    return worth;
}

std::size_t PcmRing::slotCount() const
{
    std::scoped_lock lock(m_mutex);
    return m_slots;
}

std::size_t PcmRing::batch() const
{
    std::scoped_lock lock(m_mutex);
    return m_batch;
}

std::size_t PcmRing::lowWater() const
{
    std::scoped_lock lock(m_mutex);
    return m_lowWater;
}

} // namespace tunaro
