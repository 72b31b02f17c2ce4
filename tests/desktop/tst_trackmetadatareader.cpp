// The desktop's track metadata reader with a read double: a file whose read never returns holds
// up neither the files after it nor the reader's end, and leaves nothing behind once it returns.

#include "desktop/TrackMetadataReader.h"

#include <QObject>
#include <QTest>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace tunaro;
using namespace std::chrono_literals;

namespace {

std::size_t threadCount()
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                                  std::filesystem::directory_iterator()));
}

// Reads whose path is "stuck" block until released (a mount that stopped answering); every
// other read takes `delay` and gives the path as the title. A stuck read's thread is detached
// and outlives the test's scope, so what it touches is shared with it, not on the test's stack.
class Reads {
public:
    explicit Reads(std::chrono::milliseconds delay = 0ms) : m_state(std::make_shared<State>(delay)) {}

    TrackMetadataReader::Read read()
    {
        return [state = m_state](const std::string& path) {
            if (path == "stuck") {
                std::unique_lock lock(state->mutex);
                ++state->blocked;
                state->changed.notify_all();
                state->changed.wait(lock, [&] { return state->released; });
            } else {
                std::this_thread::sleep_for(state->delay);
            }
            return TrackMetadata{QString::fromStdString(path), {}, {}, {}};
        };
    }
    bool waitUntilBlocked(int reads)
    {
        std::unique_lock lock(m_state->mutex);
        return m_state->changed.wait_for(lock, 10s, [&] { return m_state->blocked >= reads; });
    }
    void release()
    {
        std::scoped_lock lock(m_state->mutex);
        m_state->released = true;
        m_state->changed.notify_all();
    }

private:
    struct State {
        explicit State(std::chrono::milliseconds d) : delay(d) {}
        const std::chrono::milliseconds delay;
        std::mutex mutex;
        std::condition_variable changed;
        int blocked = 0;
        bool released = false;
    };
    std::shared_ptr<State> m_state;
};

} // namespace

class TrackMetadataReaderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        std::thread([] {}).join(); // a sanitizer starts a helper thread with the first thread made
    }

    // While one file's read hangs, later files are still described, and the reader's end
    // waits only its bound; the hanging read, once it returns, delivers nothing and ends.
    void aStuckReadHoldsUpNoLaterFile()
    {
        const std::size_t threadsBefore = threadCount();
        Reads reads;
        QObject context;
        std::vector<std::string> delivered;
        std::optional<TrackMetadataReader> reader;
        reader.emplace(context, [&](const std::string& path, const TrackMetadata&) { delivered.push_back(path); },
                       reads.read());
        reader->request("stuck");
        QVERIFY(reads.waitUntilBlocked(1));
        reader->request("next");
        QTRY_COMPARE(delivered, std::vector<std::string>{"next"});
        reader->request("stuck");
        QVERIFY(reads.waitUntilBlocked(2));
        reader->request("third");
        QTRY_COMPARE(delivered, (std::vector<std::string>{"next", "third"}));

        const auto before = std::chrono::steady_clock::now();
        reader.reset();
        const auto took = std::chrono::steady_clock::now() - before;
        QVERIFY2(took < TrackMetadataReader::kStuckReadWait + 1750ms, "the end waited for the stuck reads");
        reads.release();
        QTRY_COMPARE(threadCount(), threadsBefore);
        QTest::qWait(50); // a stale delivery would be queued by now
        QCOMPARE(delivered, (std::vector<std::string>{"next", "third"}));
    }

    // Requests that come faster than reads return: the newest is delivered last, and the
    // threads that were passed over are joined, not piled up.
    void requestsFasterThanReadsServeTheNewestAndJoinTheRest()
    {
        const std::size_t threadsBefore = threadCount();
        Reads reads(20ms);
        QObject context;
        std::vector<std::string> delivered;
        TrackMetadataReader reader(
            context, [&](const std::string& path, const TrackMetadata&) { delivered.push_back(path); }, reads.read());
        for (int i = 0; i < 20; ++i)
            reader.request("file " + std::to_string(i));
        QTRY_VERIFY(!delivered.empty() && delivered.back() == "file 19");
        QTest::qWait(100); // every passed-over read has returned by now
        reader.request("last");
        QTRY_VERIFY(delivered.back() == "last");
        QCOMPARE(std::set<std::string>(delivered.begin(), delivered.end()).size(), delivered.size());
        QCOMPARE(threadCount(), threadsBefore + 1); // the one serving thread
    }
};

QTEST_GUILESS_MAIN(TrackMetadataReaderTest)
#include "tst_trackmetadatareader.moc"
