/*
 * Decides drags and drops of one local file: each new name starts a lookup of whether it is a
 * folder, and answered() records the result and hands on a drop made while it was pending.
 */
#include "ui/DropCheck.h"

#include <QFile>
#include <QMimeData>
#include <QUrl>


#include <utility>

namespace tunaro {

DropCheck::DropCheck(QObject& context, Dropped dropped)
    : m_dropped(std::move(dropped)), m_lookups(context, FileSystemWorker::Order::NewestFirst)
{
}

QString DropCheck::localFile(const QMimeData* data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.front().isLocalFile())
        return {};
    return urls.front().toLocalFile();
}

void DropCheck::follow(const QString& path)
{
    // Drag-move events for the same name start no new lookup.
    if (path == m_path)
        return;
    m_path = path;
    m_folder.reset();
    m_dropWaiting = false;
    m_lookups.request([this, path] {
        const bool folder = isFolder(path);
        return [this, path, folder] { answered(path, folder); };
    });
}

void DropCheck::answered(const QString& path, bool folder)
{
    if (path != m_path)
        return; // a name dragged before
    m_folder = folder;
    // Cleared either way, so a drop that proves to be a folder is silently discarded.
    if (std::exchange(m_dropWaiting, false) && !folder)
        m_dropped(path);
}

bool DropCheck::allows(const QMimeData* data)
{
    const QString path = localFile(data);
    if (path.isEmpty())
        return false;
    follow(path);
    // No answer yet counts as allowed; only a known folder is refused.
    return m_folder != true;
}

bool DropCheck::drop(const QMimeData* data)
{
    if (!allows(data))
        return false;
    if (m_folder.has_value()) // and no folder, as allows() said
        m_dropped(m_path);
    else
        m_dropWaiting = true;
    return true;
}

} // namespace tunaro
