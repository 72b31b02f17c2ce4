#include "pipeline/ByteRing.h"
#include "pipeline/DeviceBufferTable.h"
#include "pipeline/PcmRing.h"
#include "support/CaseName.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

namespace tunaro {
namespace {

// Writes n bytes counting on from next (mod 251, so a misplaced byte shows).
std::size_t write(ByteRing& ring, std::size_t n, std::size_t& next)
{
    const auto room = ring.reserve(n);
    if (room[0].empty())
        return 0;
    std::size_t written = 0;
    for (const auto& piece : room)
        for (std::byte& b : piece)
            b = std::byte((next + written++) % 251);
    ring.commit(written);
    next += written;
    return written;
}

// The ring's states (empty, partly filled, full, wrapped), each with a window asked of it: the
// window holds the bytes in the order written, across the end of the storage too.
struct RingState {
    const char* name;
    std::size_t dropFirst; // moves the read position before filling
    std::size_t fill;
    std::size_t window;
    std::size_t expectWindow;
    bool roomFor8k;
    friend void PrintTo(const RingState& c, std::ostream* out) { *out << c.name; }
};

class ByteRingWindow : public ::testing::TestWithParam<RingState> {};

TEST_P(ByteRingWindow, HoldsTheBytesInOrder)
{
    const RingState& c = GetParam();
    ByteRing ring;
    std::size_t next = 0;
    // Move the read position by filling and using bytes.
    std::size_t moved = 0;
    while (moved < c.dropFirst) {
        const std::size_t n = std::min<std::size_t>(8192, c.dropFirst - moved);
        ASSERT_EQ(write(ring, n, next), n);
        ring.drop(n);
        moved += n;
    }
    const std::size_t firstByte = next;
    std::size_t filled = 0;
    while (filled < c.fill) {
        const std::size_t n = std::min<std::size_t>(8192, c.fill - filled);
        ASSERT_EQ(write(ring, n, next), n);
        filled += n;
    }
    EXPECT_EQ(ring.buffered(), c.fill);
    const ByteRing::Window w = ring.window(c.window);
    ASSERT_EQ(w.bytes.size(), c.expectWindow);
    std::size_t i = 0;
    while (i < w.bytes.size() && w.bytes[i] == std::byte((firstByte + i) % 251))
        ++i;
    EXPECT_EQ(i, w.bytes.size()) << "the window's byte " << i << " is not the one written there";
    EXPECT_EQ(!ring.reserve(8192)[0].empty(), c.roomFor8k);
}

constexpr std::size_t kCap = ByteRing::kCapacity;

INSTANTIATE_TEST_SUITE_P(States, ByteRingWindow,
                         ::testing::Values(RingState{"empty", 0, 0, 1441, 0, true},
                                           RingState{"partly filled", 0, 5000, 4323, 4323, true},
                                           RingState{"less than asked", 0, 1000, 4323, 1000, true},
                                           RingState{"full", 0, kCap, 8192, 8192, false},
                                           RingState{"full but for less than 8 KB", 0, kCap - 8191, 1441, 1441, false},
                                           RingState{"wrapped, window over the end", kCap - 100, 10000, 4323, 4323, true},
                                           RingState{"wrapped, full", kCap - 100, kCap, 8192, 8192, false},
                                           RingState{"read position at the end's last byte", kCap - 1, 9000, 8192, 8192,
                                                     true}),
                         ByCaseName{});

TEST(ByteRing, StreamsThroughManyWrapsIntact)
{
    ByteRing ring;
    std::size_t written = 0;
    std::size_t read = 0;
    // Uneven window and drop sizes make the read position land everywhere.
    for (int round = 0; round < 2000; ++round) {
        write(ring, 8192, written);
        const std::size_t want = 1441 + (round * 37) % 2882;
        const ByteRing::Window w = ring.window(want);
        for (std::size_t i = 0; i < w.bytes.size(); ++i)
            ASSERT_EQ(w.bytes[i], std::byte((read + i) % 251)) << "round " << round << ", byte " << i;
        const std::size_t used = std::min<std::size_t>(w.bytes.size(), 400 + (round * 13) % 1000);
        ring.drop(used);
        read += used;
    }
    EXPECT_GT(read, 10 * ByteRing::kCapacity);
}

TEST(ByteRing, EndOfFileAndMisuse)
{
    ByteRing ring;
    std::size_t next = 0;
    write(ring, 100, next);
    EXPECT_FALSE(ring.window(200).endOfFile);
    ring.setEndOfFile();
    EXPECT_TRUE(ring.window(200).endOfFile);
    EXPECT_EQ(ring.window(200).bytes.size(), 100u);
    EXPECT_THROW(ring.drop(101), std::logic_error);
    EXPECT_THROW(ring.window(ByteRing::kOverflow + 1), std::logic_error);
}

FormatRecord stereo44k()
{
    FormatRecord f;
    f.channels = 2;
    f.sampleRate = 44100;
    f.samplesPerFrame = 1152;
    f.bytesPerFrame = 4608;
    return f;
}

TEST(PcmRing, SizeAndOrderOfItems)
{
    const struct {
        std::size_t bytesPerFrame;
        std::size_t slots;
    } sizes[] = {{4608, 113}, {2304, 227}, {1152, 455}, {4096, 128}};
    for (const auto& s : sizes) {
        PcmRing ring;
        FormatRecord f = stereo44k();
        f.bytesPerFrame = s.bytesPerFrame;
        ring.setFormat(f);
        EXPECT_EQ(ring.slotCount(), s.slots) << s.bytesPerFrame;
        EXPECT_LE(ring.slotCount() * s.bytesPerFrame, PcmRing::kMaxBytes);
    }

    PcmRing ring;
    EXPECT_EQ(ring.next().kind, PcmRing::Item::Kind::Nothing) << "nothing before the format";
    EXPECT_TRUE(ring.frameRoom().empty());
    ring.setFormat(stereo44k());
    auto room = ring.frameRoom();
    ASSERT_EQ(room.size(), 4608u);
    room[0] = std::byte{42};
    ring.commitFrame();
    ring.putEnd();

    const PcmRing::Item format = ring.next();
    ASSERT_EQ(format.kind, PcmRing::Item::Kind::Format);
    EXPECT_EQ(format.format.sampleRate, 44100);
    const PcmRing::Item frame = ring.next();
    ASSERT_EQ(frame.kind, PcmRing::Item::Kind::Frame);
    EXPECT_EQ(frame.pcm.data(), room.data()) << "frames are handed out in place";
    EXPECT_EQ(frame.pcm[0], std::byte{42});
    EXPECT_EQ(ring.next().kind, PcmRing::Item::Kind::End);
    ring.fail();
    EXPECT_EQ(ring.next().kind, PcmRing::Item::Kind::Failed);
}

TEST(PcmRing, FramesStayUntilReleasedAcrossWrap)
{
    PcmRing ring;
    ring.setFormat(stereo44k());
    ASSERT_EQ(ring.next().kind, PcmRing::Item::Kind::Format);
    const std::size_t slots = ring.slotCount();

    std::size_t produced = 0, consumed = 0;
    // Fill, hand out everything (all at the device), and check the producer waits for release.
    for (int lap = 0; lap < 3; ++lap) {
        while (!ring.frameRoom().empty()) {
            ring.frameRoom()[0] = std::byte(produced % 256);
            ring.commitFrame();
            ++produced;
        }
        EXPECT_EQ(produced - consumed, slots) << "full means every slot holds a frame";
        std::vector<const std::byte*> handed;
        for (PcmRing::Item item = ring.next(); item.kind == PcmRing::Item::Kind::Frame; item = ring.next()) {
            EXPECT_EQ(item.pcm[0], std::byte(consumed % 256));
            handed.push_back(item.pcm.data());
            ++consumed;
        }
        EXPECT_TRUE(ring.frameRoom().empty()) << "handed-out frames still hold their slots";
        // Release all but one: that many slots come back, in order.
        for (std::size_t i = 0; i + 1 < handed.size(); ++i)
            ring.release();
        EXPECT_EQ(ring.frameRoom().data(), handed.front()) << "the oldest released slot is reused first";
        ring.release();
    }
    EXPECT_THROW(ring.release(), std::logic_error);
}

// The wake-ups the ring asks for: a side that found nothing to do hears of work once half the
// ring waits for it, except while few frames are at the device and when the ring is full.
TEST(PcmRing, WakesAWaitingSideOncePerBatch)
{
    using Kind = PcmRing::Item::Kind;
    const auto fresh = [](PcmRing& ring, const FormatRecord& format) {
        ring.setFormat(format);
        ASSERT_EQ(ring.next().kind, Kind::Format);
    };
    const auto produce = [](PcmRing& ring) {
        EXPECT_FALSE(ring.frameRoom().empty());
        return ring.commitFrame();
    };
    const auto takeAll = [](PcmRing& ring) {
        while (ring.next().kind == Kind::Frame) {
        }
    };

    {
        PcmRing ring;
        fresh(ring, stereo44k());
        const std::size_t batch = ring.batch();
        const std::size_t low = ring.lowWater();
        EXPECT_EQ(batch, ring.slotCount() / 2);
        EXPECT_EQ(low, 20u) << "whole 26 ms frames covering half a second";

        EXPECT_FALSE(produce(ring)) << "a consumer that is not waiting is not woken";
        ASSERT_EQ(ring.next().kind, Kind::Frame);
        // The start of a stream: every frame at once while fewer than low are at the device.
        for (std::size_t atDevice = 1; atDevice < low; ++atDevice) {
            ASSERT_EQ(ring.next().kind, Kind::Nothing);
            EXPECT_TRUE(produce(ring)) << atDevice << " at the device";
            ASSERT_EQ(ring.next().kind, Kind::Frame);
        }
        ASSERT_EQ(ring.next().kind, Kind::Nothing);
        std::vector<bool> wakes;
        for (std::size_t i = 0; i < batch; ++i)
            wakes.push_back(produce(ring));
        std::vector<bool> expected(batch, false);
        expected.back() = true;
        EXPECT_EQ(wakes, expected) << "woken by the batch's last frame only";

        // The device close to running dry: frames are handed on at once again.
        takeAll(ring);
        for (std::size_t i = 0; i < batch + 2; ++i)
            ring.release();
        EXPECT_TRUE(produce(ring)) << "a consumer with few frames at the device wants every frame";

        // The producer, having found no room, hears of a batch of free slots, not of each.
        while (!ring.frameRoom().empty())
            EXPECT_NO_THROW(ring.commitFrame());
        EXPECT_FALSE(ring.worthFilling());
        takeAll(ring);
        std::vector<bool> fills;
        for (std::size_t i = 0; i < batch; ++i) {
            ring.release();
            fills.push_back(ring.worthFilling());
        }
        EXPECT_EQ(fills, expected);
        EXPECT_FALSE(ring.worthFilling()) << "one wake-up per wait";
    }
    {
        // Full: the consumer hears of it even short of a batch. With more than half the ring at
        // the device, the ring fills before a batch is ready.
        PcmRing ring;
        fresh(ring, stereo44k());
        const std::size_t atDevice = ring.slotCount() - ring.batch() + 1;
        for (std::size_t i = 0; i < atDevice; ++i)
            produce(ring);
        takeAll(ring);
        std::vector<bool> wakes;
        while (!ring.frameRoom().empty())
            wakes.push_back(ring.commitFrame());
        std::vector<bool> expected(ring.batch() - 1, false);
        expected.back() = true;
        EXPECT_EQ(wakes, expected) << "woken by the frame that fills the ring";
    }
    {
        // Slow frames (MPEG-2.5, 8 kHz: 72 ms each): the low water is still about half a second.
        PcmRing ring;
        FormatRecord slow = stereo44k();
        slow.sampleRate = 8000;
        slow.samplesPerFrame = 576;
        slow.bytesPerFrame = 2304;
        fresh(ring, slow);
        EXPECT_EQ(ring.lowWater(), 7u);
        EXPECT_EQ(ring.batch(), 113u);
    }
}

TEST(DeviceBufferTable, WakesTheOutputStageOncePerBatchUnlessRunningDry)
{
    const std::size_t entries = DeviceBufferTable::kLowWater + 2 * DeviceBufferTable::kBatch;
    DeviceBufferTable table(entries, {});
    std::vector<std::byte> pcm(8);
    std::vector<std::size_t> cookies;
    for (std::size_t i = 0; i < entries; ++i)
        cookies.push_back(*table.acquire(pcm));

    std::vector<bool> wakes;
    for (std::size_t cookie : cookies)
        wakes.push_back(table.markFinished(cookie, BufferOutcome::Played));
    // Finished ones are not reclaimed here, so from the batch's last on every completion wakes;
    // what matters is that the first kBatch - 1 do not.
    for (std::size_t i = 0; i < DeviceBufferTable::kBatch; ++i)
        EXPECT_EQ(wakes[i], i + 1 == DeviceBufferTable::kBatch) << i;

    // Reclaimed as woken: a wake-up per batch, then every completion once few are left playing.
    for (std::size_t i = 0; i < entries; ++i)
        table.acquire(pcm);
    std::vector<bool> reclaimedWakes;
    for (std::size_t i = 0; i < entries; ++i) {
        const bool woken = table.markFinished(cookies[i], BufferOutcome::Played);
        reclaimedWakes.push_back(woken);
        if (woken)
            table.reclaimFinished();
    }
    std::vector<bool> expected;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t playing = entries - i - 1;
        expected.push_back(playing < DeviceBufferTable::kLowWater || (i + 1) % DeviceBufferTable::kBatch == 0);
    }
    EXPECT_EQ(reclaimedWakes, expected);

    // A failed buffer wakes it at once, far from a batch or running dry: the file cannot end
    // as played.
    for (std::size_t i = 0; i < entries; ++i)
        table.acquire(pcm);
    EXPECT_FALSE(table.markFinished(cookies[0], BufferOutcome::Played));
    EXPECT_TRUE(table.markFinished(cookies[1], BufferOutcome::Failed));
}

TEST(DeviceBufferTable, ReclaimsStrictlyInSubmissionOrder)
{
    std::vector<const std::byte*> reclaimed;
    DeviceBufferTable table(3, [&](std::span<const std::byte> pcm) { reclaimed.push_back(pcm.data()); });
    std::byte frames[4][8]{};

    const auto a = table.acquire(frames[0]);
    const auto b = table.acquire(frames[1]);
    const auto c = table.acquire(frames[2]);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(table.sequence(*a), 1);
    EXPECT_EQ(table.sequence(*c), 3);
    EXPECT_FALSE(table.acquire(frames[3])) << "every entry is at the device";

    // The second finishes first: nothing is reclaimed until the first has finished too.
    table.markFinished(*b, BufferOutcome::Dropped);
    EXPECT_EQ(table.sequence(*b), -2);
    EXPECT_EQ(table.reclaimFinished(), 0u);
    EXPECT_FALSE(table.allFinished());
    table.markFinished(*a, BufferOutcome::Played);
    table.markFinished(*a, BufferOutcome::Failed); // a repeated completion changes nothing
    EXPECT_FALSE(table.anyFailed());
    EXPECT_EQ(table.reclaimFinished(), 2u);
    EXPECT_EQ(reclaimed, (std::vector<const std::byte*>{frames[0], frames[1]}));

    const auto d = table.acquire(frames[3]);
    ASSERT_TRUE(d);
    EXPECT_EQ(table.sequence(*d), 4);
    table.markFinished(*d, BufferOutcome::Failed);
    EXPECT_FALSE(table.allFinished()) << "the third is still playing";
    table.markFinished(*c, BufferOutcome::Played);
    table.markFinished(99, BufferOutcome::Played); // a stray cookie is ignored
    EXPECT_TRUE(table.allFinished());
    EXPECT_EQ(reclaimed.size(), 4u);
    EXPECT_EQ(reclaimed.back(), frames[3]);
    EXPECT_EQ(table.submitted(), 4u);
    EXPECT_EQ(table.reclaimed(), 4u);
    // Only what was played counts: not b (dropped) or d (failed).
    EXPECT_EQ(table.playedBytes(), 2 * sizeof frames[0]);
    EXPECT_TRUE(table.anyFailed());
}

} // namespace
} // namespace tunaro
