// The preview window: open, save and print, the window's shortcuts, the recent
// files and dropped files.

#include "PreviewCommand.h"
#include "RecentFiles.h"
#include "document/TQRPrinter.h"
#include "export/ExportFormats.h"
#include "platform/FileIdentity.h"
#include "preview/TQRPreview.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <memory>

namespace
{

// Tells a report file by the text after the last dot, in any case: "a.QRP" and "b.qr" qualify,
// "c.qrp.bak" does not. Drag and drop relies on it.
bool isReportFile(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("qrp") || suffix == QLatin1String("qr");
}

} // namespace

QStringList TNivoEditPreview::nameFiltersFromVcl(const QString &filter)
{
    QStringList out;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // Stepping by two skips a trailing text that has no pattern part.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        // Lower case first: switching types in a save dialog puts the first
        // pattern's extension on the typed name.
        for (const QString &p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            patterns << p.toLower();
            // A pattern with no upper case, such as "*", is added once, not twice.
            if (p.toLower() != p)
                patterns << p;
        }
        out << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return out;
}

QStringList TNivoEditPreview::loadDialogFilters()
{
    // One type for both report extensions, in any case, and every file.
    return nameFiltersFromVcl(tr("QRP файл (*.QRP, *.QR)|*.QRP;*.QR|Все файлы|*"));
}

// The result is 1-based, so it can serve directly as a type number for saveFileTypes and
// SaveToFile. An exact match is tried first.
int TNivoEditPreview::filterType(const QStringList &filters, const QString &selected)
{
    for (int i = 0; i < filters.size(); ++i)
        if (filters[i] == selected)
            return i + 1;
    // The text without its pattern list, as a dialog that hides the details shows it.
    static const QRegularExpression patterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    // Removes only the last bracketed group and its spaces. "QRP файл (*.QRP, *.QR) (*.qrp *.QRP
    // *.qr *.QR)" becomes "QRP файл (*.QRP, *.QR)", which is what the dialog shows with details
    // hidden.
    auto shown = [](QString f) { return f.remove(patterns).trimmed(); };
    for (int i = 0; i < filters.size(); ++i)
        if (shown(filters[i]) == selected.trimmed() || shown(filters[i]) == shown(selected))
            return i + 1;
    return 0;
}

namespace
{
// Qt's own file dialog sizes its columns for short texts: a size in KiB and a date with
// its time are cut ("90....KiB"). Wide enough for them, in the user's language.
void widenColumns(QFileDialog &dialog)
{
    // Only Qt's own dialog has this child widget.
    auto *tree = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!tree)
        return; // the desktop's own dialog
    const QFontMetrics fm(tree->font());
    const QLocale locale;
    // A nine-digit byte count, in the locale's size format, is the widest size text the column is
    // made to fit.
    const QString size = locale.formattedDataSize(999'999'999);
    const QString date = locale.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
    QHeaderView *header = tree->header();
    const int pad = 2 * tree->style()->pixelMetric(QStyle::PM_HeaderMargin) + 16;
    // Entry 0 stands for the name column, which the loop never touches. Entries 1 to 3 are the
    // size, seven wide letters for the type, and a sample date and time in short format.
    const int wanted[] = {0, fm.horizontalAdvance(size) + pad,
                          fm.horizontalAdvance(QStringLiteral("WWWWWWW")) + pad,
                          fm.horizontalAdvance(date) + pad};
    // Sections only grow, and only up to the fourth column, so wider columns chosen by the style
    // stay as they are.
    for (int column = 1; column < header->count() && column < 4; ++column)
        header->resizeSection(column, std::max(header->sectionSize(column), wanted[column]));
    // The minimum is 960 wide, or the screen's available width if that is smaller, and 540 high.
    // expandedTo keeps any larger size the dialog already has.
    const QSize least(std::min(960, dialog.screen() ? dialog.screen()->availableSize().width() : 960), 540);
    dialog.resize(dialog.size().expandedTo(least));
}
} // namespace

void TNivoEditPreview::LoadClick()
{
    QFileDialog dialog(this, tr("Загрузить отчет из:"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(loadDialogFilters());
    // exec() runs an event loop, and the window may be destroyed during it. The pointer then turns
    // null and the load is skipped.
    QPointer<TNivoEditPreview> self(this);
    struct Cleanup {
        // Declared after the dialog and the pointer, so it is destroyed first. Pending events are
        // handled on every way out, including when LoadFile throws.
        ~Cleanup() { QCoreApplication::processEvents(); }
    } cleanup;
    // Starts in the folder of the report shown. When none is loaded, the dialog's default folder
    // is used.
    if (!ReportPath.isEmpty())
        dialog.setDirectory(QFileInfo(ReportPath).absolutePath());
    widenColumns(dialog);
    if (dialog.exec() == QDialog::Accepted && self && !dialog.selectedFiles().isEmpty())
        LoadFile(dialog.selectedFiles().constFirst());
}

void TNivoEditPreview::BtnPrintClick()
{
    if (!Document)
        return;
    // PrintSetup may run an event loop that deletes the document. The QPointer is checked again
    // after it returns, and printing happens only when setup returned true.
    QPointer<TQRPrinter> doc = Document;
    if (doc->PrintSetup() && doc)
        doc->Print();
}

void TNivoEditPreview::btnPrintSetupClick()
{
    if (Document)
        Document->PrintSetup();
}

void TNivoEditPreview::ExitClick()
{
    close();
}

// ---------------------------------------------------------------- save command

std::vector<SaveFileType> TNivoEditPreview::saveFileTypes()
{
    std::vector<SaveFileType> types;
    // Type 1, the report file itself, always comes first, and SaveClick's default suffix relies on
    // that.
    types.push_back({tr("QRP файл(*.QRP)"), QStringLiteral("QRP"), [this](const QString &path) {
                         // Onto the file it was loaded from (the name the dialog offers):
                         // that file holds this very report; the store keeps it open and
                         // would refuse with a false "cannot create".
                         if (Document &&
                             !(Document->LoadedFromFile() && sameFile(path, Document->FileName())))
                             Document->Save(path);
                     }});
    // The library's formats, then those the viewer adds (the report as a PDF, its
    // tables as a workbook), all through the same export run (progress, cancel, notices).
    std::vector<TQRExportFilterLibraryEntry> entries;
    // Without a filter library, only type 1 and the viewer's own formats remain.
    if (QRExportFilterLibrary)
        for (const TQRExportFilterLibraryEntry *entry : QRExportFilterLibrary->Filters())
            entries.push_back(*entry);
    std::vector<const ExportFormat *> added;
    for (const ExportFormat &f : exportFormats())
        if (f.saveDialog == SaveDialogPlace::Viewer)
            added.push_back(&f);
    // stable_sort keeps the order of exportFormats() among formats with the same saveDialogType.
    std::stable_sort(added.begin(), added.end(), [](const ExportFormat *a, const ExportFormat *b) {
        return a->saveDialogType < b->saveDialogType;
    });
    for (const ExportFormat *f : added) {
        // A filter made with an empty path, used only to read its name and default extension.
        const std::unique_ptr<TQRExportFilter> probe = f->filterClass(QString());
        entries.push_back({f->filterClass, probe->DisplayName(), probe->DefaultExtension()});
    }
    const auto exportType = [this](const TQRExportFilterLibraryEntry &entry, const QString &shown,
                                   TextEncoding encoding) {
        const TQRExportFilterClass cls = entry.FilterClass;
        // The shown text already carries "(*.ext)". nameFiltersFromVcl later appends the case
        // variants after it.
        return SaveFileType{shown + QStringLiteral(" (*.") + entry.DefaultExtension + QLatin1Char(')'),
                            entry.DefaultExtension, [this, cls, encoding](const QString &path) {
                                if (!Document)
                                    return;
                                // The filter is released also when the export fails.
                                std::unique_ptr<TQRExportFilter> filter = cls(path);
                                filter->Encoding = encoding;
                                Document->ExportToFilter(filter.get());
                            }};
    };
    // Type numbers follow this order. With three library filters and one added format, they take
    // types 2 to 5, and any UTF-8 variants start at 6.
    for (const TQRExportFilterLibraryEntry &entry : entries)
        types.push_back(exportType(entry, entry.DisplayName, TextEncoding::Cp1251));
    // The text formats once more in UTF-8, which keeps every character.
    for (const TQRExportFilterLibraryEntry &entry : entries)
        if (entry.FilterClass(QString())->HasTextEncoding())
            types.push_back(
                exportType(entry, entry.DisplayName + QStringLiteral(" (UTF-8)"), TextEncoding::Utf8));
    return types;
}

QStringList TNivoEditPreview::saveDialogFilters()
{
    QString vcl;
    // Built from saveFileTypes in the same order, so filter i of the result is type i + 1.
    for (const SaveFileType &t : saveFileTypes())
        vcl +=
            (vcl.isEmpty() ? QString() : QStringLiteral("|")) + t.text + QStringLiteral("|*.") + t.extension;
    return nameFiltersFromVcl(vcl);
}

void TNivoEditPreview::SaveClick()
{
    const std::vector<SaveFileType> types = saveFileTypes();
    const QStringList filters = saveDialogFilters();
    QFileDialog dialog(this, tr("Сохранить отчет"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setNameFilters(filters);
    // A name typed without extension gets the chosen type's, in lower case; the
    // dialog asks before it replaces a file of that name.
    dialog.setDefaultSuffix(types.front().extension.toLower());
    // Captures the dialog, filters and types by reference. That holds because exec() returns
    // before they go out of scope.
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &filter) {
        const int type = filterType(filters, filter);
        if (type >= 1)
            dialog.setDefaultSuffix(types[type - 1].extension.toLower());
    });
    if (!ReportPath.isEmpty()) {
        dialog.setDirectory(QFileInfo(ReportPath).absolutePath());
        // Offers the loaded name without its extension, so the chosen type's suffix is added to
        // it.
        dialog.selectFile(QFileInfo(ReportPath).completeBaseName());
    }
    widenColumns(dialog);
    QPointer<TNivoEditPreview> self(this);
    if (dialog.exec() != QDialog::Accepted || !self || dialog.selectedFiles().isEmpty())
        return;
    // A filter that filterType does not recognise falls back to type 1, the report file.
    const int type = std::max(1, filterType(filters, dialog.selectedNameFilter()));
    QString path = dialog.selectedFiles().constFirst();
    // Example: "sales" saved as a type with extension "CSV" becomes "sales.csv". A name that
    // already has any suffix is kept as typed.
    if (QFileInfo(path).suffix().isEmpty()) // a dialog that adds no suffix itself
        path += QLatin1Char('.') + types[type - 1].extension.toLower();
    SaveToFile(path, type);
}

void TNivoEditPreview::SaveToFile(const QString &path, int fileType)
{
    if (!Document)
        return;
    // The list is rebuilt on each call, so numbers refer to the current library. Types above the
    // count are ignored, and types below 1 are treated as 1.
    const std::vector<SaveFileType> types = saveFileTypes();
    if (fileType > int(types.size()))
        return;
    types[std::max(1, fileType) - 1].write(path);
}

// ---------------------------------------------------------------- shortcuts, recent files, drops

void TNivoEditPreview::ToggleFullScreen()
{
    if (isFullScreen()) {
        // Restores the state saved on entry, which has the full-screen flag masked off. The
        // toolbar is shown again here, since full screen may have hidden it.
        setWindowState(m_stateBeforeFullScreen);
        ToolBar1->show();
    } else {
        // The full-screen flag is removed, so leaving never returns to full screen.
        m_stateBeforeFullScreen = windowState() & ~Qt::WindowFullScreen;
        setWindowState(windowState() | Qt::WindowFullScreen);
    }
}

QString TNivoEditPreview::keysText()
{
    // One place for the list: the Help box shows it, the manual page says the same.
    return tr("Page Down, Пробел\tдальше: низ страницы, затем следующая страница\n"
              "Page Up, Shift+Пробел\tназад: верх страницы, затем предыдущая страница\n"
              "Ctrl+Page Down, End\tпоследняя страница\n"
              "Ctrl+Page Up, Home\tпервая страница\n"
              "Стрелки\tпрокрутка; где страница помещается — листание\n"
              "Ctrl+G\tперейти к странице\n"
              "F\tпо размеру страницы\n"
              "W\tпо ширине окна\n"
              "Ctrl+0\t100%\n"
              "+, -, Ctrl+Плюс, Ctrl+Минус, Ctrl+колесо\tкрупнее, мельче\n"
              "F11\tво весь экран (Esc — выйти)\n"
              "F9\tминиатюры страниц сбоку\n"
              "C\tстраницы подряд, одной прокруткой (или по одной)\n"
              "Ctrl+F\tнайти\n"
              "F3, Shift+F3\tследующее, предыдущее совпадение\n"
              "Ctrl+Shift+F\tнайти в папке: во всех отчётах папки\n"
              "Ctrl+A, Ctrl+C\tвыделить весь текст страницы, копировать\n"
              "Ctrl+O\tоткрыть отчет\n"
              "F5\tпрочитать файл отчета снова\n"
              "Ctrl+S\tсохранить или экспортировать\n"
              "Ctrl+P\tпечать\n"
              "Ctrl+Shift+P\tпросмотр печати\n"
              "Alt+Enter\tсвойства отчета\n"
              "Tab, Shift+Tab\tк кнопкам панели и обратно\n"
              "F1\tэтот список клавиш\n"
              "Ctrl+Q, Ctrl+W\tвыход");
}

void TNivoEditPreview::ShowKeys()
{
    QString rows;
    // Each line becomes a table row: the key before the tab and its meaning after it. A line
    // without a tab gets an empty second cell, because value() yields an empty string.
    for (const QString &line : keysText().split(QLatin1Char('\n'))) {
        const QStringList cells = line.split(QLatin1Char('\t'));
        rows += QStringLiteral("<tr><td style=\"padding-right:16px\"><b>%1</b></td><td>%2</td></tr>")
                    .arg(cells.value(0).toHtmlEscaped(), cells.value(1).toHtmlEscaped());
    }
    QMessageBox box(QMessageBox::NoIcon, tr("Клавиши"), QStringLiteral("<table>%1</table>").arg(rows),
                    QMessageBox::Close, this);
    box.setObjectName(QStringLiteral("KeysBox"));
    box.setTextFormat(Qt::RichText);
    box.exec();
}

void TNivoEditPreview::buildShortcuts()
{
    // Shortcuts work anywhere in the window, and each one runs through command() like the menu and
    // drop handlers. The actions are parented to the window and added to it, so they live as long
    // as it does.
    auto add = [this](const QList<QKeySequence> &keys, std::function<void()> run) {
        auto *a = new QAction(this);
        a->setShortcuts(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, run] { command(run); });
        addAction(a);
        return a;
    };
    const auto ctrl = Qt::CTRL;
    const Qt::KeyboardModifiers keypad = Qt::ControlModifier | Qt::KeypadModifier;
    add({QKeySequence(ctrl | Qt::Key_O)}, [this] { LoadReport->click(); });
    add({QKeySequence(ctrl | Qt::Key_S)}, [this] { SaveReport->click(); }); // a disabled button does nothing
    add({QKeySequence(ctrl | Qt::Key_P)}, [this] { BtnPrint->click(); });
    add({QKeySequence(ctrl | Qt::Key_Q), QKeySequence(ctrl | Qt::Key_W)}, [this] { ExitButton->click(); });
    add({QKeySequence(ctrl | Qt::Key_F)}, [this] { OpenFind(); });
    add({QKeySequence(ctrl | Qt::Key_G)}, [this] { FocusPageBox(); });
    add({QKeySequence(Qt::Key_F3)}, [this] { FindAgain(false); });
    add({QKeySequence(Qt::SHIFT | Qt::Key_F3)}, [this] { FindAgain(true); });
    add({QKeySequence(ctrl | Qt::Key_C)}, [this] { CopySelection(); });
    add({QKeySequence(ctrl | Qt::Key_A)}, [this] { SelectAllText(); });
    // Ctrl+= covers keyboards where plus needs Shift. The keypad variants need KeypadModifier to
    // match.
    add({QKeySequence(ctrl | Qt::Key_Plus), QKeySequence(ctrl | Qt::Key_Equal),
         QKeySequence(keypad | Qt::Key_Plus)},
        [this] { StepZoom(1); });
    add({QKeySequence(ctrl | Qt::Key_Minus), QKeySequence(keypad | Qt::Key_Minus)}, [this] { StepZoom(-1); });
    add({QKeySequence(ctrl | Qt::Key_0), QKeySequence(keypad | Qt::Key_0)}, [this] {
        if (hasPages())
            ZoomTo100Click();
    });
    add({QKeySequence(Qt::Key_F11)}, [this] { ToggleFullScreen(); });
    add({QKeySequence(Qt::Key_F1)}, [this] { ShowKeys(); });
    // One key with several uses, in priority order: leave full screen, then restore the page box,
    // then close the find bar, then clear the selection.
    add({QKeySequence(Qt::Key_Escape)}, [this] {
        if (isFullScreen() && !PageBox->hasFocus() && !FindPanel->isVisible())
            ToggleFullScreen(); // Esc leaves full screen, as in other viewers
        else if (PageBox->hasFocus())
            GoToPage(0); // nothing to go to: the box shows the page again
        else if (FindPanel->isVisible())
            CloseFind();
        else
            QRPreview->ClearSelection();
    });
}

void TNivoEditPreview::rebuildRecentMenu()
{
    RecentMenu->clear();
    const QStringList files = RecentFiles::list();
    if (files.isEmpty()) {
        RecentMenu->addAction(tr("(нет недавних файлов)"))->setEnabled(false);
        return;
    }
    for (int i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        QString text = QFileInfo(path).fileName();
        // Doubled ampersands show literally, so a file name cannot steal the entry's mnemonic.
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction *a = RecentMenu->addAction(
            QStringLiteral("&%1  %2")
                .arg(i + 1 < 10 ? QString::number(i + 1) : QStringLiteral("1") + QString::number(0))
                .arg(text));
        a->setToolTip(QDir::toNativeSeparators(path));
        a->setData(path);
        // The path is captured by value, because clear() deletes the actions on the next rebuild.
        connect(a, &QAction::triggered, this, [this, path] {
            command([this, path] {
                // A missing file is dropped from the list before LoadFile is still called for it.
                if (!QFileInfo::exists(path))
                    RecentFiles::remove(path); // LoadFile says it is gone
                LoadFile(path);
            });
        });
    }
}

QString TNivoEditPreview::droppedReport(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return QString();
    // The first local URL with a report suffix wins. Other URLs, including remote ones, are
    // ignored.
    for (const QUrl &url : data->urls())
        if (url.isLocalFile() && isReportFile(url.toLocalFile()))
            return url.toLocalFile();
    return QString();
}

void TNivoEditPreview::dragEnterEvent(QDragEnterEvent *e)
{
    // Only drags that carry a report are accepted, so other drags show the refusal cursor.
    if (!droppedReport(e->mimeData()).isEmpty())
        e->acceptProposedAction();
}

void TNivoEditPreview::dropEvent(QDropEvent *e)
{
    const QString path = droppedReport(e->mimeData());
    if (path.isEmpty())
        return;
    e->acceptProposedAction();
    // Opened after the drop has finished, so the source application is not kept waiting.
    QTimer::singleShot(0, this, [this, path] { command([this, path] { LoadFile(path); }); });
}
