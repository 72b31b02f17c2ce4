#pragma once

#include "ui/WindowDescription.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <span>

namespace tunaro {

class CommonDlg;
class EditBoxControl;
class PlaybackService;

// The program's own behaviour: the handlers bound to the window's buttons and picture box.
// They check no results and show no messages; the controls and the playback service they call
// deal with everything else. The one thing kept is the last file given from outside, whose
// bytes 播放 plays while the box still shows them. User-interface thread only.
class PlayerActions {
public:
    PlayerActions(EditBoxControl& editBox, CommonDlg& dialog, PlaybackService& playback);

    // Runs one handler with the event's arguments; gives back the handler's value, if any.
    std::optional<std::int32_t> run(Handler handler, std::span<const std::int32_t> arguments);

    void openClicked();   // 打开
    void playClicked();   // 播放
    void pauseClicked();  // 暂停
    void resumeClicked(); // 继续
    // Not bound to a button: a file given from outside (the command line, the session bus),
    // put into the box and played as 播放 plays it. The name's own bytes are what 播放 plays
    // for as long as the box shows the text made of them, even where they are not UTF-8.
    void openPath(const QByteArray& path);
    // A file dropped on the window: taken as a confirmed 打开 takes it, not played.
    void fileDropped(const QString& path);
    // Stops and removes the current player.
    void stopRequested();
    // Left button pressed on the picture box: leaves the press to the box.
    std::optional<std::int32_t> pictureBoxPressed(std::int32_t x, std::int32_t y,
                                                  std::int32_t modifiers);

private:
    // The file name 播放 hands the player: the box's text as file-name bytes, or the bytes of the
    // last file from outside while the box still shows them; made absolute against the current
    // directory, once, so the player and the desktop see the same file.
    QByteArray nameToPlay() const;

    EditBoxControl& m_editBox;
    CommonDlg& m_dialog;
    PlaybackService& m_playback;
    QString m_givenText;  // what the box showed for the last file from outside
    QByteArray m_givenName; // that file's name
};

} // namespace tunaro
