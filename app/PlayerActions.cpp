/*
 * Turns each bound handler into calls on the edit box, the open dialog or the playback service. 播放
 * plays the box's text as file-name bytes, unless openPath left bytes whose shown text the box
 * still holds; then those exact bytes are played.
 */
#include "app/PlayerActions.h"

#include "filename/FileName.h"
#include "service/PlaybackService.h"
#include "ui/CommonDlg.h"
#include "ui/EditBoxControl.h"

#include <QFile>

namespace tunaro {

PlayerActions::PlayerActions(EditBoxControl& editBox, CommonDlg& dialog, PlaybackService& playback)
    : m_editBox(editBox), m_dialog(dialog), m_playback(playback)
{
}

std::optional<std::int32_t> PlayerActions::run(Handler handler,
                                               std::span<const std::int32_t> arguments)
{
    switch (handler) {
    case Handler::OpenClicked:
        openClicked();
        return std::nullopt;
    case Handler::PlayClicked:
        playClicked();
        return std::nullopt;
    case Handler::PauseClicked:
        pauseClicked();
        return std::nullopt;
    case Handler::ResumeClicked:
        resumeClicked();
        return std::nullopt;
    case Handler::PictureBoxPressed: {
        // A missing argument reads as 0: an event with one argument gives x from it, and y and
        // modifiers as 0.
        auto argument = [&](std::size_t i) { return i < arguments.size() ? arguments[i] : 0; };
        return pictureBoxPressed(argument(0), argument(1), argument(2));
    }
    }
    // A handler value outside the listed ones runs nothing.
    return std::nullopt;
}

void PlayerActions::openClicked()
{
    m_dialog.Open(); // a cancel leaves fileName as it was, which is copied all the same
    m_editBox.writeText(m_dialog.fileName());
}

QByteArray PlayerActions::nameToPlay() const
{
    // Exactly what the box shows, spaces included, as file-name bytes.
    const QString text = m_editBox.text();
    // m_givenName is empty before any openPath; once the text differs from what openPath left, the
    // text's own encoding is used. Typing the same text back brings the given bytes back.
    const QByteArray name = !m_givenName.isEmpty() && text == m_givenText ? m_givenName : QFile::encodeName(text);
    return FileName::absolute(name);
}

void PlayerActions::playClicked()
{
    const QByteArray name = nameToPlay();
    m_playback.PlayMp3(std::string(name.constData(), static_cast<std::size_t>(name.size())));
}

void PlayerActions::openPath(const QByteArray& path)
{
    m_editBox.writeText(FileName::shown(path));
    // Read back from the box rather than built here, so the comparison in nameToPlay matches what
    // the box made of the text.
    m_givenText = m_editBox.text(); // as the box holds it
    m_givenName = path;
    playClicked();
}

void PlayerActions::fileDropped(const QString& path)
{
    // The box gets the dialog's fileName, as after a confirmed 打开.
    m_dialog.confirm(path);
    m_editBox.writeText(m_dialog.fileName());
}

void PlayerActions::stopRequested() { m_playback.RemoveCurrentPlayer(); }

void PlayerActions::pauseClicked() { m_playback.PauseMp3(); }

void PlayerActions::resumeClicked() { m_playback.ResumeMp3(); }

std::optional<std::int32_t> PlayerActions::pictureBoxPressed(std::int32_t, std::int32_t,
                                                             std::int32_t)
{
    return std::nullopt;
}

} // namespace tunaro
