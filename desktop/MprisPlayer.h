#pragma once

#include <QDBusAbstractAdaptor>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QVariantMap>

#include "desktop/TrackMetadataReader.h"

#include <cstdint>
#include <string>

namespace tunaro {

class MediaControl;

// The org.mpris.MediaPlayer2.Player interface: the playback commands and what is playing.
// Status and metadata are read from the playback service when asked; refresh() tells the bus
// when either has changed since it was last told. "Playing" is said once the file's sound is on
// its way to the device, "Stopped" while a playing player is still getting there.
// User-interface thread only.
class MprisPlayer : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double Rate READ one WRITE setRate)
    Q_PROPERTY(double MinimumRate READ one)
    Q_PROPERTY(double MaximumRate READ one)
    Q_PROPERTY(double Volume READ one WRITE setVolume)
    Q_PROPERTY(bool CanPlay READ yes)
    Q_PROPERTY(bool CanPause READ yes)
    Q_PROPERTY(bool CanControl READ yes)
    Q_PROPERTY(bool CanSeek READ no)
    Q_PROPERTY(bool CanGoNext READ no)
    Q_PROPERTY(bool CanGoPrevious READ no)
public:
    static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";

    MprisPlayer(QObject* host, MediaControl& control);

    QString playbackStatus() const;
    QVariantMap metadata();
    qlonglong position() const;
    double one() const { return 1.0; }
    bool yes() const { return true; }
    bool no() const { return false; }
    // The one rate is 1.0: another is ignored, and 0.0 pauses, as clients are told it does.
    void setRate(double rate);
    // Ignored: the sound leaves at full scale, sample for sample as decoded, and its loudness is
    // the sound server's stream volume, which the desktop's own controls already set.
    void setVolume(double) {}

    // Emits PropertiesChanged for the status and the metadata, each only if it changed.
    void refresh();

public slots:
    void Play();
    void Pause();
    void PlayPause();
    void Stop();
    void Next() {}
    void Previous() {}
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    // The call's message is given so that a URI that is refused can be answered with an
    // error (an adaptor gets no call context of its own).
    void OpenUri(const QString& uri, const QDBusMessage& call);

signals:
    void Seeked(qlonglong position);

private:
    // The metadata's track fields; the file's name stands in until its tags have been read.
    void describe(const TrackMetadata& track);

    MediaControl& m_control;
    // The track the metadata describes: a new number whenever the player or its file changes.
    std::uintptr_t m_trackPlayer = 0;
    std::string m_trackFile;
    std::uint64_t m_trackNumber = 0;
    QVariantMap m_metadata;
    QString m_sentStatus;
    QVariantMap m_sentMetadata;
    TrackMetadataReader m_reader; // last: its deliveries use the members above
};

} // namespace tunaro
