/*
 * Runs the reading stage on its own thread, keeping the file's opener, name, source and piece
 * buffer in a shared Held that the thread's lambda keeps, so a thread left inside a call still
 * owns them. runLoop first opens the file when only a name was given, waits for the decoder's
 * first wake, seeks past any leading tag, then copies reads of up to kPiece bytes into room
 * reserved in the byte ring, waking the consumer after each piece. Every open, seek and read runs
 * inside a StageThread::Context::Call and a FileAttempts::Call on the name; a call that comes back
 * left behind returns at once. However the loop returns, the end callback marks the ring's end and
 * wakes the consumer.
 */
#include "pipeline/FileReader.h"

#include "mpeg/LeadingTag.h"
#include "pipeline/FileAttempts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tunaro {

FileReader::FileReader(ByteRing& ring, EventPoster& events)
    : m_ring(ring), m_events(events), m_thread(events)
{
}

FileReader::~FileReader() { stop(); }

void FileReader::start(std::unique_ptr<FileSource> source, StageControl* consumer)
{
    auto held = std::make_shared<Held>();
    held->source = std::move(source);
    startThread(std::move(held), consumer);
}

void FileReader::start(FileSourceOpener open, std::string name, StageControl* consumer)
{
    auto held = std::make_shared<Held>();
    held->open = std::move(open);
    held->name = std::move(name);
    startThread(std::move(held), consumer);
}

void FileReader::startThread(std::shared_ptr<Held> held, StageControl* consumer)
{
    m_consumer = consumer;
    // Sized once, so readPiece writes into it without growing it.
    held->piece.resize(kPiece);
    m_thread.start([this, held](StageThread::Context& context) { runLoop(context, *held); }, nullptr,
                   [this] {
                       // Whatever ended the reading, the decoder must not wait for bytes that will not come.
                       m_ring.setEndOfFile();
                       if (m_consumer)
                           m_consumer->wake();
                   });
}

bool FileReader::stop() { return stopBy(std::chrono::steady_clock::now() + kStuckReadWait); }

bool FileReader::stopBy(std::chrono::steady_clock::time_point deadline) { return m_thread.stopBy(deadline); }

void FileReader::runLoop(StageThread::Context& context, Held& held)
{
    StageControl& control = context.control();
    // An earlier attempt at this file still stuck in a call is waited for, not joined by another.
    if (!held.source && (!FileAttempts::waitForTurn(held.name, control) || !openSource(context, held)))
        return;
    control.waitForWake();
    if (!skipLeadingTag(context, held))
        return;
    while (!control.stopping()) {
        if (control.paused()) {
            control.waitWhilePaused();
            continue;
        }
        // The room may come as two spans where the ring wraps; an empty first span means the ring
        // is full, and the reader sleeps until the decoder's drop wakes it.
        const auto room = m_ring.reserve(kPiece);
        if (room[0].empty()) {
            control.waitForWake();
            continue;
        }
        std::size_t length = 0;
        const Read outcome = readPiece(context, held, length);
        if (outcome == Read::LeftBehind)
            return; // the ring and the events may be gone
        // With 1000 bytes before the wrap and a full piece of 16384, 1000 go to room[0] and the
        // other 15384 to room[1].
        const std::size_t first = std::min(length, room[0].size());
        if (first > 0)
            std::memcpy(room[0].data(), held.piece.data(), first);
        if (length > first)
            std::memcpy(room[1].data(), held.piece.data() + first, length - first);
        // Also committed on End or Error, so bytes read before the file's end or a failed read are
        // still decoded.
        m_ring.commit(length);
        m_anyBuffered = m_anyBuffered || length > 0;
        if (outcome == Read::Error)
            readFailed();
        if (outcome != Read::Piece)
            return;
        if (m_consumer)
            m_consumer->wake();
    }
}

bool FileReader::openSource(StageThread::Context& context, Held& held)
{
    OpenedSource opened;
    {
        StageThread::Context::Call call(context);
        if (!call.begun())
            return false;
        const FileAttempts::Call attempt(held.name);
        try {
            opened = held.open(held.name);
        } catch (...) {
            // A null source with an error makes the file fail below like a name that cannot be
            // opened.
            opened = {nullptr, ENOMEM}; // the opener could not get memory
        }
        if (!call.end())
            return false; // left behind: what was opened goes with this frame, the rest with held
    }
    // A stop during the open posts nothing: nobody waits for this file any more.
    if (context.control().stopping())
        return false;
    if (!opened.source) {
        m_events.post(PlayerEvent::FileFailed);
        return false;
    }
    held.source = std::move(opened.source);
    return true;
}

bool FileReader::skipLeadingTag(StageThread::Context& context, Held& held)
{
    std::size_t length = 0;
    // A file shorter than the header gives a shorter length, and audioOffset sees only those
    // bytes.
    const Read outcome = readPiece(context, held, length, LeadingTag::kHeaderLength);
    if (outcome == Read::LeftBehind || context.control().stopping())
        return false;
    if (outcome == Read::Error) {
        readFailed();
        return false;
    }
    const std::uint64_t audioStart =
        LeadingTag::audioOffset(std::span<const std::byte>(held.piece.data(), length));
    int sought = 0;
    {
        StageThread::Context::Call call(context);
        if (!call.begun())
            return false;
        const FileAttempts::Call attempt(held.name);
        // The seek runs with or without a tag, so the bytes read for the check are read again,
        // from audioStart, as the first piece.
        sought = held.source->seek(audioStart);
        if (!call.end())
            return false;
    }
    if (sought != 0) {
        m_events.post(PlayerEvent::FileFailed);
        return false;
    }
    return true;
}

FileReader::Read FileReader::readPiece(StageThread::Context& context, Held& held, std::size_t& length,
                                       std::size_t want)
{
    length = 0;
    // A read may return fewer bytes than asked, so it is repeated until the piece is full or the
    // file ends.
    while (length < want) {
        StageThread::Context::Call call(context);
        if (!call.begun())
            return Read::End; // stopping: nobody waits for these bytes any more
        const FileAttempts::Call attempt(held.name);
        const ssize_t count = held.source->read(std::span(held.piece.data() + length, want - length));
        if (!call.end())
            return Read::LeftBehind;
        // On End or Error, length keeps the bytes already read into this piece, and runLoop still
        // commits them.
        if (count < 0)
            return Read::Error;
        if (count == 0)
            return Read::End;
        length += static_cast<std::size_t>(count);
    }
    return Read::Piece;
}

void FileReader::readFailed()
{
    // Nothing to play yet: the file fails at once, as one that cannot be opened.
    if (!m_anyBuffered)
        m_events.post(PlayerEvent::FileFailed);
    else
        m_events.failAtEnd();
}

} // namespace tunaro
