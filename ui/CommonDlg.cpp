#include "ui/CommonDlg.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>

#include <unistd.h>

namespace tunaro {

namespace {

// Adds the checks of the folder-exists and create-prompt settings to the dialog's accept.
class CheckedFileDialog : public QFileDialog {
public:
    // Made in folder, which has answered: the toolkit reads the folder it is made in at once.
    CheckedFileDialog(QWidget* parent, const CommonDlg::Settings& settings, const QString& folder)
        : QFileDialog(parent, QString(), folder), m_settings(settings)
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

CommonDlg::CommonDlg(QWidget* parent)
    : QWidget(parent), m_folderChanges(*this, FileSystemWorker::Order::InOrder),
      m_startLookups(*this, FileSystemWorker::Order::NewestFirst)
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

    const QString start = startName();
    lookUpStart(start);
    const bool answered = m_startFolder.has_value();
    const QString root = QStringLiteral("/");
    CheckedFileDialog dialog(window(), s, m_answeredFolder.isEmpty() ? root : m_answeredFolder);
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
    if (!s.defaultExtension.isEmpty())
        dialog.setDefaultSuffix(s.defaultExtension);
    if (answered)
        placeAtStart(dialog);
    else
        m_waitingDialog = &dialog; // given its start when the lookup answers
    const bool confirmed = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    m_waitingDialog = nullptr;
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
    const QString chosen = QFileInfo(path).absoluteFilePath(); // the name alone: no lookup
    m_settings.fileName = chosen;
    if (!m_settings.noChangeDirectory) {
        const QByteArray folder = QFile::encodeName(QFileInfo(chosen).absolutePath());
        m_folderChanges.request([folder] {
            if (::chdir(folder.constData()) != 0) {
                // A folder that has gone leaves the current one as it was.
            }
            return FileSystemWorker::Delivery();
        });
    }
    lookUpStart(chosen); // for the next Open
}

QString CommonDlg::startName() const
{
    if (!m_settings.fileName.isEmpty())
        return m_settings.fileName;
    if (!m_settings.initialDirectory.isEmpty())
        return m_settings.initialDirectory;
    return QDir::currentPath();
}

void CommonDlg::lookUpStart(const QString& start)
{
    if (start == m_start)
        return;
    m_start = start;
    m_startFolder.reset();
    m_startLookups.request([this, start] {
        const bool folder = isFolder(start);
        return [this, start, folder] { startAnswered(start, folder); };
    });
}

void CommonDlg::startAnswered(const QString& start, bool folder)
{
    if (start != m_start)
        return; // a start looked up before
    m_startFolder = folder;
    m_answeredFolder = folder ? start : QFileInfo(start).absolutePath();
    if (QWidget* dialog = m_waitingDialog) {
        m_waitingDialog = nullptr;
        placeAtStart(*dialog);
    }
}

void CommonDlg::placeAtStart(QWidget& widget) const
{
    auto& dialog = static_cast<QFileDialog&>(widget);
    if (m_startFolder == true)
        dialog.setDirectory(m_start);
    else if (m_start == m_settings.fileName)
        dialog.selectFile(m_start);
    else
        dialog.setDirectory(QFileInfo(m_start).absolutePath());
}

} // namespace tunaro
