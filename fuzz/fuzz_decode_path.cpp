// The whole decode path on arbitrary bytes: the input is written to an in-memory file and
// played by a FilePipeline whose device completes every buffer at once. The run has to end
// with exactly one event, FileFinished or FileFailed, within a bound; a pipeline that never
// reports is a hang and aborts so that the fuzzer keeps the input.

#include "testing/FakeAudioDevice.h"
#include "pipeline/FilePipeline.h"
#include "FuzzCheck.h"
#include "MemoryFile.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

using namespace tunaro;
using tunaro::fuzz::fail;
using tunaro::fuzz::MemoryFile;

namespace {

// Counts what the pipeline posts and remembers the first event.
class Owner final : public PipelineOwner {
public:
    void PostEvent(PlayerEvent event) override
    {
        std::scoped_lock lock(m_mutex);
        if (m_count++ == 0)
            m_first = event;
        m_posted.notify_all();
    }

    bool waitForEvent()
    {
        std::unique_lock lock(m_mutex);
        return m_posted.wait_for(lock, fuzz::kHangBound, [this] { return m_count > 0; });
    }

    int count() const
    {
        std::scoped_lock lock(m_mutex);
        return m_count;
    }
    PlayerEvent first() const
    {
        std::scoped_lock lock(m_mutex);
        return m_first;
    }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_posted;
    int m_count = 0;
    PlayerEvent m_first = PlayerEvent::FileFailed;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryFile file(data, size);
    auto device = std::make_shared<FakeAudioDevice::Controller>(FakeAudioDevice::Controller::Mode::Immediate);
    device->setRecordBytes(false);
    Owner owner;
    {
        FilePipeline pipeline(owner, device->factory());
        // A failed open has posted FileFailed already; the wait below sees it either way.
        (void)pipeline.OpenFile(file.name());
        pipeline.Start();
        if (!owner.waitForEvent())
            fail("the pipeline neither finished nor failed in time");
    }
    // Destroying the pipeline joined its threads: nothing can post any more.
    if (owner.count() != 1)
        fail("more than one event");
    if (device->queuedCount() != 0)
        fail("buffers still queued on the device after the pipeline is gone");
    if (owner.first() == PlayerEvent::FileFinished && !device->format())
        fail("finished without opening the device");
    return 0;
}
