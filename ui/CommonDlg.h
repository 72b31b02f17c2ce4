#pragma once

#include <QString>
#include <QWidget>

#include <vector>

namespace tunaro {

// 通用对话框: holds the settings of a file-selection dialog and the path chosen last. It is a
// hidden child of its window, never shown; Open() runs a dialog modal to that window.
// User-interface thread only.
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
    // and, unless noChangeDirectory, the current directory its folder.
    void confirm(const QString& path);

    static FilterList parseFilter(const QString& filter, int filterIndex);
    // The entry in the dialog's own filter syntax: description, then patterns in parentheses.
    static QString nameFilterFor(const FilterEntry& entry);

protected:
    void setVisible(bool visible) override;

private:
    Settings m_settings;
};

} // namespace tunaro
