#include "service/Player.h"

#include "pipeline/FilePipeline.h"
#include "service/Retirer.h"

#include <exception>
#include <utility>

namespace tunaro {

Player::Player(const char* fileList, std::int32_t playCount, Retirer& retirer, AudioDeviceFactory makeDevice,
               FileSourceOpener openSource)
    : m_retirer(retirer), m_makeDevice(std::move(makeDevice)), m_openSource(std::move(openSource)), m_remaining(playCount < 0 ? 0 : playCount)
{
    if (fileList == nullptr)
        return;
    for (const char* name = fileList; *name != '\0'; name += m_names.back().size() + 1)
        m_names.emplace_back(name);
}

Player::~Player() { remove(); }

void Player::startThread()
{
    if (!m_names.empty())
        m_thread = std::jthread([this] {
            try {
                run();
            } catch (...) {
                endOnFailure();
            }
        });
}

void Player::endOnFailure()
{
    try {
        {
            std::scoped_lock lock(m_mutex);
            if (m_stopRequested)
                return;
            if (m_state == State::Playing && m_pipeline)
                m_pipeline->Pause();
            retireLocked(std::move(m_pipeline));
            m_state = State::Stopped;
            m_finished = true; // newPlay starts nothing that no thread would move on from
        }
        notifyChange();
    } catch (...) {
        // Nothing may escape a thread; the state above is what it could leave.
    }
}

void Player::PostEvent(PlayerEvent event) { post(event, m_pipelineNumber.load()); }

void Player::post(PlayerEvent event, std::uint64_t pipelineNumber)
{
    {
        std::scoped_lock lock(m_queueMutex);
        m_queue.push_back({event, pipelineNumber});
    }
    m_signal.release();
}

void Player::newPlay()
{
    std::scoped_lock lock(m_mutex);
    newPlayLocked();
}

void Player::setPauseState(std::int32_t pauseFlag)
{
    std::scoped_lock lock(m_mutex);
    if (!m_pipeline)
        return;
    if (pauseFlag != 0 && m_state == State::Playing) {
        m_pipeline->Pause();
        m_state = State::Paused;
    } else if (pauseFlag == 0 && m_state == State::Paused) {
        m_pipeline->Start();
        m_state = State::Playing;
    }
}

Player::State Player::state() const
{
    std::scoped_lock lock(m_mutex);
    return m_state;
}

bool Player::hasQueuedSound() const
{
    std::scoped_lock lock(m_mutex);
    return m_pipeline && m_pipeline->hasQueuedSound();
}

std::string Player::currentName() const
{
    std::scoped_lock lock(m_mutex);
    const char* name = currentNameLocked();
    return name != nullptr ? std::string(name) : std::string();
}

std::int64_t Player::playedMicroseconds() const
{
    std::scoped_lock lock(m_mutex);
    return m_pipeline ? m_pipeline->playedMicroseconds() : 0;
}

void Player::stop()
{
    {
        // Under m_mutex, so the player's thread is not in the middle of replacing the pipeline,
        // and once it gets the lock it sees the stop request and starts nothing new.
        std::scoped_lock lock(m_mutex);
        if (m_stopRequested)
            return;
        m_stopRequested = true;
        if (m_state == State::Playing)
            m_pipeline->Pause(); // silent at once; the teardown closes the device later
        retireLocked(std::move(m_pipeline));
        m_state = State::Stopped;
    }
    m_signal.release();
}

void Player::remove()
{
    stop();
    if (m_thread.joinable())
        m_thread.join();
    std::scoped_lock lock(m_queueMutex);
    m_queue.clear();
}

void Player::run()
{
    for (;;) {
        m_signal.acquire();
        if (m_stopRequested)
            return;
        QueuedEvent queued;
        {
            std::scoped_lock lock(m_queueMutex);
            if (m_queue.empty())
                continue;
            queued = m_queue.front();
            m_queue.pop_front();
        }
        if (queued.event == PlayerEvent::SoundQueued) {
            // The current file's sound is on its way; a file played before is no news.
            if (queued.pipelineNumber == m_pipelineNumber)
                notifyChange();
            continue;
        }

        bool pauseBeforeNextPass = false;
        bool countRunOut = false;
        {
            std::scoped_lock lock(m_mutex);
            if (m_stopRequested)
                return;
            const Step step = handleFileEndLocked(queued);
            if (step == Step::Ignored)
                continue;
            if (step == Step::CountRunOut) {
                countRunOut = true;
            } else {
                if (m_position == 0 && m_remaining == 0 && !m_anyPlayedThisPass)
                    pauseBeforeNextPass = true;
                else
                    newPlayLocked();
                if (m_position == 0)
                    m_anyPlayedThisPass = false;
            }
        }
        notifyChange();
        if (countRunOut)
            return;

        if (pauseBeforeNextPass) {
            // Removal releases the signal, which ends this wait at once.
            if (m_signal.try_acquire_for(kFailedPassPause)) {
                if (m_stopRequested)
                    return;
                m_signal.release(); // an event's wake-up: the loop handles it
                continue;
            }
            std::scoped_lock lock(m_mutex);
            if (m_stopRequested)
                return;
            // The owner may have started the file itself meanwhile.
            if (m_state == State::Stopped && !m_pipeline)
                newPlayLocked();
        }
        if (pauseBeforeNextPass)
            notifyChange();
    }
}

void Player::notifyChange()
{
    if (m_onChange)
        m_onChange();
}

Player::Step Player::handleFileEndLocked(const QueuedEvent& queued)
{
    if (queued.event != PlayerEvent::FileFinished && queued.event != PlayerEvent::FileFailed)
        return Step::Ignored;
    // Posted by a pipeline that the owner has replaced since (NewPlay on a playing player, or a
    // file opened again after it failed to open): that file's end is no news any more.
    if (queued.pipelineNumber != m_pipelineNumber)
        return Step::Ignored;
    if (queued.event == PlayerEvent::FileFinished)
        m_anyPlayedThisPass = true;
    retireLocked(std::move(m_pipeline));
    m_state = State::Stopped;

    if (++m_position < m_names.size())
        return Step::NextFile;
    m_position = 0;
    if (m_remaining > 0 && --m_remaining == 0) {
        m_finished = true;
        return Step::CountRunOut;
    }
    return Step::NextFile;
}

void Player::newPlayLocked()
{
    // Once the count has run out no thread is left to move on, so nothing is started.
    if (m_stopRequested || m_finished)
        return;
    if (m_state == State::Playing) {
        m_pipeline->Pause();
        retireLocked(std::move(m_pipeline));
        m_state = State::Stopped;
    }
    const char* name = currentNameLocked();
    if (name == nullptr)
        return;
    try {
        if (!m_pipeline) {
            m_pipelineNumber = m_pipelineNumber + 1;
            m_tap = std::make_unique<PipelineTap>(*this, m_pipelineNumber);
            auto pipeline = std::make_unique<FilePipeline>(*m_tap, m_makeDevice, m_openSource);
            if (pipeline->OpenFile(name) != 0) {
                retireLocked(std::move(pipeline)); // a thread of it may have started
                return; // FileFailed is queued; the player's thread moves on
            }
            m_pipeline = std::move(pipeline);
        }
        m_pipeline->Start();
        m_state = State::Playing;
    } catch (const std::exception&) {
        // A pipeline that cannot get its threads counts as a failed file.
        retireLocked(std::move(m_pipeline));
        m_state = State::Stopped;
        PostEvent(PlayerEvent::FileFailed);
    }
}

void Player::retireLocked(std::unique_ptr<FilePipeline> pipeline)
{
    if (!pipeline)
        return;
    pipeline->RequestStop();
    m_retirer.retire(std::move(pipeline));
    m_retirer.retire(std::move(m_tap)); // after its pipeline, which may post through it until freed
}

const char* Player::currentNameLocked() const
{
    return m_names.empty() ? nullptr : m_names[m_position].c_str();
}

} // namespace tunaro
