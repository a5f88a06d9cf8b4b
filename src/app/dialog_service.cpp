#include "app/dialog_service.h"

#include <QFileDialog>
#include <QFileInfo>

namespace vantory {

void QtDialogService::pickPath(const FileDialogRequest& request, std::function<void(const std::optional<QString>&)> done) {
    auto* dialog = new QFileDialog(m_parentWindow);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(m_parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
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
}

}  // namespace vantory
