/*
 * Provides a test EventSink that runs no handlers and keeps what the window reports in public
 * fields: each fired event, a count of destroyed windows and each dropped file path, for a test to
 * inspect afterwards.
 */
#pragma once

#include "ui/EventSink.h"

#include <QObject>
#include <QString>

#include <utility>
#include <vector>

namespace tunaro::testing {

// An EventSink that runs nothing and remembers which control raised which event.
class RecordingSink final : public EventSink {
public:
    EventOutcome FireEvent(QObject* control, int eventNumber,
                           std::span<const std::int32_t>) override
    {
        // A null control is stored with an empty name, the same as a control whose object name is
        // unset.
        events.emplace_back(control ? control->objectName() : QString(), eventNumber);
        return {};
    }
    void WindowDestroyed() override { ++windowsDestroyed; }
    void FileDropped(const QString& path) override { droppedFiles.push_back(path); }

    std::vector<std::pair<QString, int>> events;
    int windowsDestroyed = 0;
    std::vector<QString> droppedFiles;
};

} // namespace tunaro::testing
