#pragma once

#include "ui/FileSystemWorker.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include <vector>

namespace tunaro {

// 通用对话框: holds the settings of a file-selection dialog and the path chosen last. It is a
// hidden child of its window, never shown; Open() runs a dialog modal to that window.
// User-interface thread only.
//
// What this control looks up itself is looked up off the user-interface thread (the dialog's
// reading of the folders it shows is the toolkit's): whether the dialog's start (the file chosen
// last, the initial folder, the current one) answers is looked up on a worker thread, and the dialog is given its start only once that lookup has answered; until
// then it shows the last start folder that answered (the root folder before any). The change of
// the current folder after a confirmed file is made on a worker of its own, in order.
class CommonDlg : public QWidget {
    Q_OBJECT
public:
    struct Settings {
        int dialogType = 0; // 0: open a file; 1: save a file
        QString title;
        QString fileName; // before Open: shown in the name field; after a confirmed Open: full path
        QString filter;   // "description|pattern|description|pattern|..."
        int filterIndex = 0;
        QString initialDirectory;
        QString defaultExtension;
        bool createPrompt = false;
        bool fileMustExist = true;
        bool overwritePrompt = true;
        bool pathMustExist = true;
        bool noChangeDirectory = false;
    };

    struct FilterEntry {
        QString description;
        QString pattern;
        bool operator==(const FilterEntry&) const = default;
    };

    struct FilterList {
        std::vector<FilterEntry> entries;
        int selected = -1; // index into entries; -1 when there are none
    };

    explicit CommonDlg(QWidget* parent = nullptr);

    Settings& settings() { return m_settings; }
    const Settings& settings() const { return m_settings; }
    QString fileName() const { return m_settings.fileName; }

    // Shows the dialog modally and waits for it to close. True when the user confirmed a file;
    // then fileName holds its full path and, unless noChangeDirectory, the current directory is
    // that file's folder. False otherwise, with fileName unchanged.
    bool Open();
    // Takes path as if the user had confirmed it in the dialog: fileName becomes its full path
    // and, unless noChangeDirectory, the current directory its folder (a moment later, once the
    // folder's lookup has answered).
    void confirm(const QString& path);
    // Whether the dialog that is up still waits to learn whether its start answers.
    bool startPending() const { return !m_waitingDialog.isNull(); }

    static FilterList parseFilter(const QString& filter, int filterIndex);
    // The entry in the dialog's own filter syntax: description, then patterns in parentheses.
    static QString nameFilterFor(const FilterEntry& entry);

protected:
    void setVisible(bool visible) override;

private:
    // Where the dialog starts: the file chosen last, else the initial folder, else the current one.
    QString startName() const;
    void lookUpStart(const QString& start);
    void startAnswered(const QString& start, bool folder);
    // Gives the dialog its start, which has answered.
    void placeAtStart(QWidget& dialog) const;

    Settings m_settings;
    QString m_start;                        // the start last looked up
    std::optional<bool> m_startFolder;      // once that lookup has answered: whether it is a folder
    QString m_answeredFolder;               // the folder of the last start that answered
    QPointer<QWidget> m_waitingDialog;      // the dialog up, not yet given its start
    FileSystemWorker m_folderChanges;       // the current folder's changes, in order
    FileSystemWorker m_startLookups;        // last: their deliveries use the members above
};

} // namespace tunaro
