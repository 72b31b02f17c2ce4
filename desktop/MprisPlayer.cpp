#include "desktop/MprisPlayer.h"

#include "desktop/MediaControl.h"
#include "desktop/SingleInstance.h"
#include "desktop/TrackMetadata.h"
#include "filename/FileName.h"
#include "service/PlaybackService.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include <climits>

namespace tunaro {

MprisPlayer::MprisPlayer(QObject* host, MediaControl& control)
    : QDBusAbstractAdaptor(host), m_control(control),
      m_reader(*this, [this](const std::string& path, const TrackMetadata& track) {
          if (path != m_trackFile)
              return; // a track played before
          describe(track);
          refresh();
      })
{
    // Every change is announced through refresh(); QtDBus's own relay would only double it.
    setAutoRelaySignals(false);
}

QString MprisPlayer::playbackStatus() const
{
    const PlaybackService& playback = m_control.playback();
    switch (playback.state()) {
    case PlaybackService::State::Playing:
        // Not before its sound is on its way: a device that does not open or a read that hangs
        // may keep a file from ever sounding.
        if (playback.hasQueuedSound())
            return QStringLiteral("Playing");
        break;
    case PlaybackService::State::Paused:
        return QStringLiteral("Paused");
    case PlaybackService::State::None:
    case PlaybackService::State::Ended:
        break;
    }
    return QStringLiteral("Stopped");
}

QVariantMap MprisPlayer::metadata()
{
    const PlaybackService& playback = m_control.playback();
    const auto player = playback.currentPlayerHandle();
    // Without a player the last track stays described, as a stopped player still shows it.
    if (player == 0)
        return m_metadata;
    const std::string file = playback.currentFileName();
    if (player == m_trackPlayer && file == m_trackFile)
        return m_metadata;
    m_trackPlayer = player;
    m_trackFile = file;
    ++m_trackNumber;

    const QByteArray name = QByteArray::fromStdString(file);
    m_metadata.clear();
    m_metadata.insert(QStringLiteral("mpris:trackid"),
                      QVariant::fromValue(QDBusObjectPath(
                          QStringLiteral("/org/tunaro/Track/%1").arg(m_trackNumber))));
    // Every name the program plays is made absolute before it reaches the player.
    if (name.startsWith('/'))
        m_metadata.insert(QStringLiteral("xesam:url"), FileName::uri(name));
    describe(trackMetadataFromName(file));
    m_reader.request(file);
    return m_metadata;
}

void MprisPlayer::describe(const TrackMetadata& track)
{
    m_metadata.insert(QStringLiteral("xesam:title"), track.title);
    if (!track.artist.isEmpty())
        m_metadata.insert(QStringLiteral("xesam:artist"), QStringList{track.artist});
    if (!track.album.isEmpty())
        m_metadata.insert(QStringLiteral("xesam:album"), track.album);
    if (track.lengthUs)
        m_metadata.insert(QStringLiteral("mpris:length"), static_cast<qlonglong>(*track.lengthUs));
}

qlonglong MprisPlayer::position() const { return m_control.playback().playedMicroseconds(); }

void MprisPlayer::refresh()
{
    QVariantMap changed;
    const QString status = playbackStatus();
    if (status != m_sentStatus) {
        m_sentStatus = status;
        changed.insert(QStringLiteral("PlaybackStatus"), status);
    }
    const QVariantMap now = metadata();
    if (now != m_sentMetadata) {
        m_sentMetadata = now;
        changed.insert(QStringLiteral("Metadata"), now);
    }
    if (changed.isEmpty())
        return;
    QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(kObjectPath),
                                                     QStringLiteral("org.freedesktop.DBus.Properties"),
                                                     QStringLiteral("PropertiesChanged"));
    signal << QStringLiteral("org.mpris.MediaPlayer2.Player") << changed << QStringList();
    QDBusConnection::sessionBus().send(signal);
}

void MprisPlayer::Play() { m_control.runCommand(MediaControl::Command::Play); }

void MprisPlayer::Pause() { m_control.runCommand(MediaControl::Command::Pause); }

void MprisPlayer::PlayPause() { m_control.runCommand(MediaControl::Command::PlayPause); }

void MprisPlayer::Stop() { m_control.runCommand(MediaControl::Command::Stop); }

void MprisPlayer::setRate(double rate)
{
    if (rate == 0.0)
        m_control.runCommand(MediaControl::Command::Pause);
}

void MprisPlayer::OpenUri(const QString& uri, const QDBusMessage& call)
{
    // No file's name is longer than PATH_MAX bytes, each at most three characters escaped: a
    // longer URI names nothing that could be opened, and is not even parsed.
    constexpr qsizetype kLongestUri = 16 + 3 * PATH_MAX;
    const std::optional<QByteArray> file =
        uri.size() <= kLongestUri ? FileName::fromUri(uri) : std::nullopt;
    if (!file) {
        // The URI is quoted only in part: a caller's burst of long ones would come back doubled.
        constexpr qsizetype kQuoted = 200;
        const QString quoted = uri.size() <= kQuoted ? uri : uri.left(kQuoted) + QStringLiteral("…");
        call.setDelayedReply(true);
        QDBusConnection::sessionBus().send(call.createErrorReply(
            QDBusError::InvalidArgs, QStringLiteral("Not a file URI this player can open: %1").arg(quoted)));
        return;
    }
    // Taken now, or as soon as the window can take it (built, its dialog closed); refused only
    // once the program is ending, so a second start can take the name and play the file itself.
    if (!m_control.openFile(FileName::absolute(*file))) {
        call.setDelayedReply(true);
        QDBusConnection::sessionBus().send(call.createErrorReply(
            QString::fromLatin1(SingleInstance::kEndingError), QStringLiteral("The player is ending")));
    }
}

} // namespace tunaro
