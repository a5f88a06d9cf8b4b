#include "shell/kit/dialog_service.h"

#include "shell/kit/theme_metrics.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStyle>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <deque>
#include <memory>

namespace vantory {

namespace {

DialogService* g_installedService = nullptr;
std::deque<DialogTestHook::Answer>& testAnswers() {
    static std::deque<DialogTestHook::Answer> answers;
    return answers;
}
QPointer<QDialog>& lastShownDialog() {
    static QPointer<QDialog> dialog;
    return dialog;
}

// The toolkit's picker names types and writes dates in the system's language, which is English
// where no locale is set; the program speaks Chinese, so those two columns are written here.
class PickerColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override {
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        if (role != Qt::DisplayRole || !files || (index.column() != 2 && index.column() != 3)) {
            return QIdentityProxyModel::data(index, role);
        }
        const QModelIndex source = mapToSource(index);
        if (index.column() == 3) {
            return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
        }
        const QFileInfo info = files->fileInfo(source);
        if (info.isDir()) {
            return QStringLiteral("文件夹");
        }
        const QString suffix = info.suffix();
        return suffix.isEmpty() ? QStringLiteral("文件") : suffix + QStringLiteral(" 文件");
    }
};

// The picker sizes its date column for the toolkit's own date texts; the ones written here are
// longer ("2026/12/17 14:58"), and would lose their middle to an ellipsis at any dialog width.
void fitDateColumn(QFileDialog* dialog) {
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view) {
        return;
    }
    // The widest date of the year: two-digit month and day, a late hour.
    const QString widest = QLocale().toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
    const int padding = 2 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 16;
    QHeaderView* header = view->header();
    header->resizeSection(3, std::max(header->sectionSize(3), view->fontMetrics().horizontalAdvance(widest) + padding));
}

// A picker centred over its window would hide exactly what the page centres (the root selection
// card): it opens at the window's right edge instead, the window's middle left in view as far as
// the sizes allow.
void placeBesideMiddle(QWidget* dialog, QWidget* parentWindow) {
    if (!parentWindow || !parentWindow->isVisible()) {
        return;
    }
    const QRect window = parentWindow->frameGeometry();
    const QSize size = dialog->frameGeometry().size();
    constexpr int kMargin = themespacing::kDialogPadding;
    const int x = qMax(window.left() + kMargin, window.right() - kMargin - size.width());
    const int y = window.top() + kMargin;
    dialog->move(x, y);
}

}  // namespace

DialogService& dialogService() {
    static QtDialogService fallback;
    return g_installedService ? *g_installedService : fallback;
}

void setDialogService(DialogService* service) { g_installedService = service; }

void DialogTestHook::answerNextDialog(Answer answer) { testAnswers().push_back(std::move(answer)); }
int DialogTestHook::pendingAnswers() { return static_cast<int>(testAnswers().size()); }
void DialogTestHook::clearAnswers() { testAnswers().clear(); }
QDialog* DialogTestHook::currentDialog() {
    QDialog* dialog = lastShownDialog();
    return dialog && dialog->isVisible() ? dialog : nullptr;
}

void DialogService::showDialog(QDialog* dialog, std::function<void(int result)> done) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // One answer per dialog: finished can come again when a closed dialog is reopened.
    auto answered = std::make_shared<bool>(false);
    QObject::connect(dialog, &QDialog::finished, dialog, [done = std::move(done), answered](int result) {
        if (*answered) {
            return;
        }
        *answered = true;
        if (done) {
            done(result);
        }
    });
    lastShownDialog() = dialog;
    // open(): window-modal over the parent's window, application-modal without one; never blocks.
    dialog->open();
    if (!testAnswers().empty()) {
        DialogTestHook::Answer answer = std::move(testAnswers().front());
        testAnswers().pop_front();
        QTimer::singleShot(0, dialog, [dialog, answer = std::move(answer)] { answer(*dialog); });
    }
}

void QtDialogService::pickPath(const FileDialogRequest& request, std::function<void(const std::optional<QString>&)> done) {
    auto* dialog = new QFileDialog(m_parentWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(m_parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setProxyModel(new PickerColumns(dialog));
    fitDateColumn(dialog);
    if (request.kind == FileDialogRequest::Kind::directory) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    dialog->setWindowTitle(request.prompt);
    dialog->setLabelText(QFileDialog::Accept, request.prompt);
    if (request.initialDirectory) {
        const QFileInfo start(*request.initialDirectory);
        if (start.isDir()) {
            dialog->setDirectory(start.absoluteFilePath());
        } else {
            dialog->setDirectory(start.absolutePath());
            dialog->selectFile(start.fileName());
        }
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (done) {
            done(result == QDialog::Accepted && !chosen.isEmpty() ? std::optional<QString>(chosen.first()) : std::nullopt);
        }
    });
    // show(), not open(): open() would make a dialog without a parent window modal to nothing.
    dialog->show();
    placeBesideMiddle(dialog, m_parentWindow);
}

}  // namespace vantory
