// The whole decode path on arbitrary bytes: the input is written to an in-memory file and
// played by a FilePipeline whose device completes every buffer at once. The run has to end
// with exactly one event, FileFinished or FileFailed, within a bound; a pipeline that never
// reports is a hang and aborts so that the fuzzer keeps the input.

#include "FuzzCheck.h"
#include "MemoryFile.h"
#include "pipeline/FilePipeline.h"
#include "testing/FakeAudioDevice.h"
#include "testing/PipelineEvents.h"

#include <cstdint>
#include <string>
#include <vector>

using namespace tunaro;
using tunaro::fuzz::fail;
using tunaro::fuzz::MemoryFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MemoryFile file(data, size);
    auto device = std::make_shared<FakeAudioDevice::Controller>(FakeAudioDevice::Controller::Mode::Immediate);
    device->setRecordBytes(false);
    PipelineEvents owner;
    {
        FilePipeline pipeline(owner, device->factory());
        // A failed open has posted FileFailed already; the wait below sees it either way.
        (void)pipeline.OpenFile(file.name());
        pipeline.Start();
        if (!owner.waitForEvent(fuzz::kHangBound))
            fail("the pipeline neither finished nor failed in time");
    }
    // Destroying the pipeline joined its threads: nothing can post any more.
    const std::vector<PlayerEvent> events = owner.events();
    if (events.size() != 1)
        fail("more than one event");
    if (device->queuedCount() != 0)
        fail("buffers still queued on the device after the pipeline is gone");
    if (events.front() == PlayerEvent::FileFinished && !device->format())
        fail("finished without opening the device");
    return 0;
}
