#include "pipeline/FrameDecoder.h"

#include "mpeg/ByteSource.h"
#include "pipeline/FileReader.h"
#include "mpeg/FrameSearch.h"

namespace tunaro {

// The byte ring as the frame search and the decoder see it: a window waits until enough
// bytes are buffered or the file has ended, waking the reader meanwhile.
class FrameDecoder::RingSource final : public ByteSource {
public:
    RingSource(ByteRing& ring, StageControl& self, StageControl& reader)
        : m_ring(ring), m_self(self), m_reader(reader)
    {
    }

    std::optional<std::span<const std::byte>> window(std::size_t n) override
    {
        while (!m_self.stopping()) {
            const ByteRing::Window window = m_ring.window(n);
            if (window.bytes.size() >= n || window.endOfFile)
                return window.bytes;
            m_reader.wake();
            m_self.waitForWake();
        }
        return std::nullopt;
    }

    // The reader waits only for room for a whole piece: waking it for less (once per frame)
    // would only have it look and sleep again.
    void drop(std::size_t n) override
    {
        m_ring.drop(n);
        if (ByteRing::kCapacity - m_ring.buffered() >= FileReader::kPiece)
            m_reader.wake();
    }

private:
    ByteRing& m_ring;
    StageControl& m_self;
    StageControl& m_reader;
};

FrameDecoder::FrameDecoder(ByteRing& bytes, PcmRing& pcm, std::unique_ptr<Mp3Decoder> decoder,
                           EventPoster& events)
    : m_bytes(bytes), m_pcm(pcm), m_decoder(std::move(decoder)), m_events(events)
{
}

FrameDecoder::~FrameDecoder() { stop(); }

void FrameDecoder::start(StageControl& reader, StageControl* consumer)
{
    m_reader = &reader;
    m_consumer = consumer;
    m_thread = std::jthread([this] { run(); });
}

void FrameDecoder::stop()
{
    m_control.stop();
    if (m_thread.joinable())
        m_thread.join();
}

void FrameDecoder::run()
{
    try {
        runLoop();
    } catch (...) {
        fail();
    }
    // However the stage ended (EndMarker, failure, stop), the consumer must not sleep on it.
    if (m_consumer)
        m_consumer->wake();
}

void FrameDecoder::fail()
{
    m_events.post(PlayerEvent::FileFailed);
    m_pcm.fail();
}

void FrameDecoder::runLoop()
{
    m_control.waitForWake();
    if (m_control.stopping())
        return;
    m_reader->wake();

    RingSource source(m_bytes, m_control, *m_reader);
    const FrameSearch::Result found = FrameSearch::find(source);
    if (found.outcome == FrameSearch::Outcome::Stopped)
        return;
    if (found.outcome == FrameSearch::Outcome::Failed || !m_decoder->setUp(found.header, found.frameLength)) {
        fail();
        return;
    }

    const Mp3Decoder::Format format = m_decoder->format();
    FormatRecord record;
    record.bitsPerSample = 16;
    record.channels = format.channels;
    record.sampleRate = format.sampleRate;
    record.samplesPerFrame = static_cast<std::size_t>(format.samplesPerFrame);
    record.bytesPerFrame = record.samplesPerFrame * static_cast<std::size_t>(format.channels) * 2;
    m_pcm.setFormat(record);
    if (m_consumer)
        m_consumer->wake();

    while (!m_control.stopping()) {
        if (m_control.paused()) {
            m_control.waitWhilePaused();
            continue;
        }
        const std::span<std::byte> room = m_pcm.frameRoom();
        if (room.empty()) {
            m_control.waitForWake();
            continue;
        }
        const auto window = source.window(FrameSearch::kFrameWindow);
        if (!window)
            return;

        // A short window holds everything left of the file. Frames in it are still played,
        // but a tag after the audio and a last frame cut short are not.
        const bool fileEnds = window->size() < FrameSearch::kFrameWindow;
        if (window->empty() || FrameSearch::startsTrailingTag(*window, fileEnds)) {
            m_pcm.putEnd();
            return;
        }
        if (fileEnds) {
            const MpegHeader header = MpegHeader::parse(*window);
            if (header.isValid() && header.frameLengthWithPadding() > window->size()) {
                m_pcm.putEnd();
                return;
            }
        }

        const Mp3Decoder::Decoded decoded = m_decoder->decodeFrame(*window, room);
        if (decoded.inputUsed > 0) {
            source.drop(decoded.inputUsed);
            if (decoded.pcmBytes > 0) {
                if (m_pcm.commitFrame() && m_consumer)
                    m_consumer->wake();
            }
            continue;
        }

        switch (FrameSearch::resynchronise(source)) {
        case FrameSearch::Resync::Synced: break;
        case FrameSearch::Resync::Ended: m_pcm.putEnd(); return;
        case FrameSearch::Resync::Stopped: return;
        }
        if (!m_decoder->setUp(found.header, found.frameLength)) {
            fail();
            return;
        }
    }
}

} // namespace tunaro
