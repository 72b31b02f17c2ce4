#include "pipeline/FrameDecoder.h"

#include "mpeg/ByteSource.h"
#include "pipeline/FileReader.h"
#include "mpeg/FrameSearch.h"

namespace tunaro {

// The byte ring as the frame search and the decoder see it: a window waits until enough
// bytes are buffered or the file has ended, waking the reader meanwhile, and while the stage is
// paused, so that a search through a long stretch of junk holds still with the sound.
class FrameDecoder::RingSource final : public ByteSource {
public:
    RingSource(ByteRing& ring, StageControl& self, StageControl& reader)
        : m_ring(ring), m_self(self), m_reader(reader)
    {
    }

    std::optional<std::span<const std::byte>> window(std::size_t n) override
    {
        while (!m_self.stopping()) {
            if (m_self.paused()) {
                m_self.waitWhilePaused();
                continue;
            }
            const ByteRing::Window window = m_ring.window(n);
            if (window.bytes.size() >= n || window.endOfFile)
                return window.bytes;
            m_reader.wake();
            m_self.waitForWake();
        }
        return std::nullopt;
    }

    // The reader sleeps until half the ring is free: waking it for every piece's room (or for
    // every frame) would cost a wake-up each time for a read of a few microseconds.
    void drop(std::size_t n) override
    {
        m_ring.drop(n);
        if (ByteRing::kCapacity - m_ring.buffered() >= FileReader::kWakeRoom)
            m_reader.wake();
    }

private:
    ByteRing& m_ring;
    StageControl& m_self;
    StageControl& m_reader;
};

FrameDecoder::FrameDecoder(ByteRing& bytes, PcmRing& pcm, std::unique_ptr<Mp3Decoder> decoder,
                           EventPoster& events)
    : m_bytes(bytes), m_pcm(pcm), m_decoder(std::move(decoder)), m_events(events), m_thread(events)
{
}

FrameDecoder::~FrameDecoder() { stop(); }

void FrameDecoder::start(StageControl& reader, StageControl* consumer)
{
    m_reader = &reader;
    m_consumer = consumer;
    // However the stage ends (EndMarker, failure, stop), the consumer must not sleep on it.
    m_thread.start([this](StageThread::Context&) { runLoop(); }, [this] { m_pcm.fail(); },
                   [this] { wakeConsumer(); });
}

void FrameDecoder::stop() { m_thread.stop(); }

void FrameDecoder::fail()
{
    m_events.post(PlayerEvent::FileFailed);
    m_pcm.fail();
}

void FrameDecoder::wakeConsumer()
{
    if (m_consumer)
        m_consumer->wake();
}

void FrameDecoder::runLoop()
{
    StageControl& control = m_thread.control();
    control.waitForWake();
    if (control.stopping())
        return;
    m_reader->wake();

    RingSource source(m_bytes, control, *m_reader);
    if (!setUpStream(source))
        return;
    while (!control.stopping()) {
        if (control.paused()) {
            control.waitWhilePaused();
            continue;
        }
        const std::span<std::byte> room = m_pcm.frameRoom();
        if (room.empty()) {
            control.waitForWake();
            continue;
        }
        if (decodeOneFrame(source, room) == Step::Ended)
            return;
    }
}

bool FrameDecoder::setUpStream(RingSource& source)
{
    const FrameSearch::Result found = FrameSearch::find(source);
    if (found.outcome == FrameSearch::Outcome::Stopped)
        return false;
    if (found.outcome == FrameSearch::Outcome::Failed || !m_decoder->setUp(found.header, found.frameLength)) {
        fail();
        return false;
    }
    m_firstHeader = found.header;
    m_firstFrameLength = found.frameLength;

    const Mp3Decoder::Format format = m_decoder->format();
    FormatRecord record;
    record.bitsPerSample = 16;
    record.channels = format.channels;
    record.sampleRate = format.sampleRate;
    record.samplesPerFrame = static_cast<std::size_t>(format.samplesPerFrame);
    record.bytesPerFrame = record.samplesPerFrame * static_cast<std::size_t>(format.channels) * 2;
    m_pcm.setFormat(record);
    wakeConsumer();
    return true;
}

FrameDecoder::Step FrameDecoder::decodeOneFrame(RingSource& source, std::span<std::byte> room)
{
    switch (FrameSearch::skipTag(source)) {
    case FrameSearch::TagSkip::NoTag: break;
    case FrameSearch::TagSkip::Skipped: return Step::Next; // the stream goes on after the tag
    case FrameSearch::TagSkip::Stopped: return Step::Ended;
    }
    const auto window = source.window(FrameSearch::kFrameWindow);
    if (!window)
        return Step::Ended;

    // A short window holds everything left of the file. Frames in it are still played,
    // but a tag after the audio and a last frame cut short are not.
    const bool fileEnds = window->size() < FrameSearch::kFrameWindow;
    if (window->empty() || FrameSearch::startsTrailingTag(*window, fileEnds)) {
        m_pcm.putEnd();
        return Step::Ended;
    }
    if (fileEnds) {
        const MpegHeader header = MpegHeader::parse(*window);
        if (header.isValid() && header.frameLengthWithPadding() > window->size()) {
            m_pcm.putEnd();
            return Step::Ended;
        }
    }

    const Mp3Decoder::Decoded decoded = m_decoder->decodeFrame(*window, room);
    if (decoded.inputUsed > 0) {
        source.drop(decoded.inputUsed);
        if (decoded.pcmBytes > 0) {
            if (m_pcm.commitFrame())
                wakeConsumer();
        }
        return Step::Next;
    }

    switch (FrameSearch::resynchronise(source)) {
    case FrameSearch::Resync::Synced: break;
    case FrameSearch::Resync::Ended: m_pcm.putEnd(); return Step::Ended;
    case FrameSearch::Resync::Stopped: return Step::Ended;
    }
    if (!m_decoder->setUp(m_firstHeader, m_firstFrameLength)) {
        fail();
        return Step::Ended;
    }
    return Step::Next;
}

} // namespace tunaro
