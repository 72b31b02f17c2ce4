#include "ui/CommonDlg.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

namespace tunaro {

namespace {

// Adds the checks of the folder-exists and create-prompt settings to the dialog's accept.
class CheckedFileDialog : public QFileDialog {
public:
    CheckedFileDialog(QWidget* parent, const CommonDlg::Settings& settings)
        : QFileDialog(parent), m_settings(settings)
    {
    }

    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.isEmpty() || fileMode() == QFileDialog::ExistingFile) {
            QFileDialog::accept(); // the dialog's own check refuses missing files
            return;
        }
        const QFileInfo info(chosen.first());
        if (info.isDir()) {
            QFileDialog::accept(); // opens the folder
            return;
        }
        if (m_settings.pathMustExist && !info.absoluteDir().exists()) {
            QMessageBox::warning(this, windowTitle(),
                                 tr("%1\nThe folder does not exist.").arg(info.absolutePath()));
            return;
        }
        if (m_settings.createPrompt && acceptMode() == QFileDialog::AcceptOpen && !info.exists()) {
            const auto answer = QMessageBox::question(
                this, windowTitle(), tr("%1\nThe file does not exist. Create it?").arg(info.fileName()));
            if (answer != QMessageBox::Yes)
                return;
        }
        QFileDialog::accept();
    }

private:
    const CommonDlg::Settings& m_settings;
};

} // namespace

CommonDlg::CommonDlg(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_DontShowOnScreen);
    setFocusPolicy(Qt::NoFocus);
    QWidget::setVisible(false);
}

void CommonDlg::setVisible(bool)
{
    // The control has no visible presence whatever its visible setting says.
    QWidget::setVisible(false);
}

CommonDlg::FilterList CommonDlg::parseFilter(const QString& filter, int filterIndex)
{
    FilterList list;
    QString text = filter;
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    if (text.isEmpty())
        return list;
    if (!text.endsWith(QStringLiteral("||")))
        text += QStringLiteral("||");
    const QStringList parts = text.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty())
            break;
        list.entries.push_back({parts[i], parts[i + 1]});
    }
    if (!list.entries.empty()) {
        const int wanted = filterIndex < 0 ? 0 : filterIndex;
        // An index past the list selects the first entry, as a dialog does with an unknown one.
        list.selected = wanted < static_cast<int>(list.entries.size()) ? wanted : 0;
    }
    return list;
}

QString CommonDlg::nameFilterFor(const FilterEntry& entry)
{
    // Patterns in the filter text are separated by ";", the dialog's by spaces.
    QStringList patterns;
    for (const QString& p : entry.pattern.split(QLatin1Char(';'), Qt::SkipEmptyParts))
        patterns << p.trimmed();
    return QStringLiteral("%1 (%2)").arg(entry.description, patterns.join(QLatin1Char(' ')));
}

bool CommonDlg::Open()
{
    const Settings& s = m_settings;
    QPointer<QWidget> hadFocus = QApplication::focusWidget();

    CheckedFileDialog dialog(window(), s);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setWindowModality(Qt::WindowModal);
    // A pattern matches names in any letter case ("SONG.MP3" is listed for "*.mp3").
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);

    if (s.dialogType == 1) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !s.overwritePrompt);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(s.fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    }

    const FilterList filters = parseFilter(s.filter, s.filterIndex);
    if (!filters.entries.empty()) {
        QStringList nameFilters;
        for (const FilterEntry& entry : filters.entries)
            nameFilters << nameFilterFor(entry);
        dialog.setNameFilters(nameFilters);
        dialog.selectNameFilter(nameFilters.at(filters.selected));
    }
    if (!s.title.isEmpty())
        dialog.setWindowTitle(s.title);
    if (!s.initialDirectory.isEmpty())
        dialog.setDirectory(s.initialDirectory);
    if (!s.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(s.defaultExtension);
    if (!s.fileName.isEmpty()) {
        if (QFileInfo(s.fileName).isDir())
            dialog.setDirectory(s.fileName);
        else
            dialog.selectFile(s.fileName);
    }

    const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QString chosen;
    if (confirmed)
        chosen = QFileInfo(dialog.selectedFiles().constFirst()).absoluteFilePath();

    if (hadFocus) {
        hadFocus->setFocus(Qt::OtherFocusReason);
        hadFocus->window()->activateWindow(); // the owner is the window the user comes back to
    }
    if (!confirmed)
        return false;
    confirm(chosen);
    return true;
}

void CommonDlg::confirm(const QString& path)
{
    const QString chosen = QFileInfo(path).absoluteFilePath();
    m_settings.fileName = chosen;
    if (!m_settings.noChangeDirectory)
        QDir::setCurrent(QFileInfo(chosen).absolutePath());
}

} // namespace tunaro
