#pragma once

#include "ui/FileSystemWorker.h"

#include <QString>

#include <functional>
#include <optional>

class QMimeData;
class QObject;

namespace tunaro {

// What may be dropped on the window: one local file, not a folder. Whether the name is a
// folder is learnt off the user-interface thread (a lookup on a mount that stopped answering
// never returns); until the answer comes a drag of it is taken, and a drop made meanwhile is
// handed on once the answer says it is no folder. An answer for a name no longer dragged is
// dropped. User-interface thread only; context is the window, which outlives this.
class DropCheck {
public:
    using Dropped = std::function<void(const QString& path)>;
    DropCheck(QObject& context, Dropped dropped);

    // A drag entering or moving: whether it may be dropped, as far as is known.
    bool allows(const QMimeData* data);
    // A drop: false when refused; otherwise its file goes to dropped, now or once known.
    bool drop(const QMimeData* data);

    // The one local file a drag carries, from its name alone; empty for anything else.
    static QString localFile(const QMimeData* data);

private:
    void follow(const QString& path);
    void answered(const QString& path, bool folder);

    const Dropped m_dropped;
    QString m_path;                // the name last dragged
    std::optional<bool> m_folder;  // whether it is a folder, once the lookup has answered
    bool m_dropWaiting = false;    // dropped before the answer came
    FileSystemWorker m_lookups;    // last: its deliveries use the members above
};

} // namespace tunaro
