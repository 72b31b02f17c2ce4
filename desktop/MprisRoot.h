/*
 * Declares the adaptor Qt's D-Bus layer exports on its host object: each Q_PROPERTY publishes a
 * fixed answer read through one of the small getters, and the public slots become the interface's
 * Raise and Quit methods.
 */
#pragma once

#include <QDBusAbstractAdaptor>
#include <QStringList>

namespace tunaro {

class MediaControl;

// The org.mpris.MediaPlayer2 interface: who the player is, Raise and Quit.
class MprisRoot : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(bool CanRaise READ yes)
    Q_PROPERTY(bool CanQuit READ yes)
    Q_PROPERTY(bool CanSetFullscreen READ no)
    Q_PROPERTY(bool Fullscreen READ no)
    Q_PROPERTY(bool HasTrackList READ no)
    Q_PROPERTY(QStringList SupportedUriSchemes READ uriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ mimeTypes)
public:
    MprisRoot(QObject* host, MediaControl& control);

    QString identity() const { return QStringLiteral("Tunaro"); }
    QString desktopEntry() const { return QStringLiteral("tunaro"); }
    // Shared getter: CanRaise and CanQuit both read true through it, as CanSetFullscreen,
    // Fullscreen and HasTrackList all read false through no().
    bool yes() const { return true; }
    bool no() const { return false; }
    QStringList uriSchemes() const { return {QStringLiteral("file")}; }
    QStringList mimeTypes() const { return {QStringLiteral("audio/mpeg")}; }

public slots:
    void Raise();
    void Quit();

private:
    // Held by reference, so the MediaControl passed in must outlive this adaptor.
    MediaControl& m_control;
};

} // namespace tunaro
