#pragma once

#include <QObject>

namespace tunaro {

class MediaControl;
class MprisPlayer;

// The player's object on the session bus, /org/mpris/MediaPlayer2, with MPRIS's two interfaces
// and the program's own for a second start (HandOverPort).
// Registers itself on the session bus when made (if there is one) and unregisters when
// destroyed; its owner asks for the bus name (SingleInstance) once it is in place.
// User-interface thread only, but for changed(), which any thread may call.
class MprisObject : public QObject {
    Q_OBJECT
public:
    explicit MprisObject(MediaControl& control);
    ~MprisObject() override;

    bool registered() const { return m_registered; }
    // Some state of playback may have changed: the bus is told on the user-interface thread.
    // Any thread, as long as this object lives.
    void changed();

private:
    MprisPlayer* m_player; // owned as this object's child
    bool m_registered = false;
};

} // namespace tunaro
