#pragma once

#include <QString>

// The names of the main window's controls. A control's name is its objectName, which is how
// event bindings and the program's handlers find it, so each is written here once.
namespace tunaro::ControlName {

inline const QString MusicLabel = QStringLiteral("标签1");   // "音乐选择"
inline const QString PathBox = QStringLiteral("编辑框1");      // the file's path
inline const QString OpenButton = QStringLiteral("按钮1");     // "打开"
inline const QString PlayButton = QStringLiteral("按钮2");     // "播放"
inline const QString PauseButton = QStringLiteral("按钮3");    // "暂停"
inline const QString ResumeButton = QStringLiteral("按钮4");   // "继续"
inline const QString OpenDialog = QStringLiteral("通用对话框1"); // the open-file dialog
inline const QString Picture = QStringLiteral("图片框1");      // the animated picture
inline const QString Signature = QStringLiteral("标签2");      // "-Oravek"

} // namespace tunaro::ControlName
