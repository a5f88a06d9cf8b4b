#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QString>

#include <functional>

namespace vantory {

class DesktopShellState;
struct WorkspaceState;

// One tile of the quick-create sheet: icon square, title and a two-line subtitle; 168 px wide.
class QuickCreateActionButton : public QAbstractButton {
    Q_OBJECT

public:
    QuickCreateActionButton(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent);

    QString title() const { return text(); }
    QString subtitle() const { return m_subtitle; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_icon;
    QString m_subtitle;
    bool m_hovered = false;
};

QuickCreateActionButton* buildQuickCreateActionButton(QWidget* parent, const QString& icon, const QString& title,
                                                      std::function<void()> action, const QString& subtitle);

// The display path of a notes folder: the names from the top folder down, joined by " / ";
// "笔记根目录" for the notes root or a folder that is not there.
QString quickCreateFolderPathLabel(const WorkspaceState& state, const QString& folderId);

// Opens the sheet over the window of `context` (the overview header), built from `state` as it
// is now. A chosen tile closes the sheet and, one event-loop turn later and only while the
// shell and `context` are still there, starts its creation dialog with `context`.
void showQuickCreateSheet(DesktopShellState& shell, QWidget* context, const WorkspaceState& state);

}  // namespace vantory
