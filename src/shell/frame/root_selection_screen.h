#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace vantory {

// Asks for the data root: at first start, when the configured root is no longer valid and after
// a root failed to open. A folder picked through the host may come with a bookmark; it is sent
// along only while the field still names that very folder. A confirmation is reported once, as
// `confirmed` with the trimmed field text (possibly empty) and the bookmark.
class RootSelectionScreen : public QWidget {
    Q_OBJECT

public:
    RootSelectionScreen(const QString& initialPath, const std::optional<QString>& message, QWidget* parent = nullptr);

    // A new initial path from start-up: taken over unless the field already shows it.
    void setInitialPath(const QString& path);
    // The field shows `path` with the caret at its end; it counts as the picked path from now on.
    void setRootPathText(const QString& path, const std::optional<QString>& bookmarkBase64 = std::nullopt);
    static std::optional<QString> normalizedRootPath(const QString& text);
    std::optional<QString> selectedBookmarkForCurrentInput() const;

    // Opens the host's folder picker at the field's path.
    void pickRootDirectory();
    // Hands path and bookmark to start-up. Once confirmed the screen takes no second confirmation:
    // start-up replaces it, and a failed attempt brings a new screen.
    void confirmRootPath();
    bool isSubmitting() const { return m_submitting; }

    QLineEdit* pathField() const { return m_field; }
    QPushButton* pickButton() const { return m_pickButton; }
    QPushButton* suggestedButton() const { return m_suggestedButton; }
    QPushButton* confirmButton() const { return m_confirmButton; }
    // Null when there is no message to show.
    QLabel* messageLabel() const { return m_messageLabel; }

signals:
    void confirmed(const QString& path, const std::optional<QString>& rootBookmarkBase64);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QString m_initialPath;
    std::optional<QString> m_pickedPath;
    std::optional<QString> m_pickedBookmark;
    bool m_submitting = false;
    bool m_focusedOnce = false;

    QLineEdit* m_field = nullptr;
    QLabel* m_messageLabel = nullptr;
    QPushButton* m_pickButton = nullptr;
    QPushButton* m_suggestedButton = nullptr;
    QPushButton* m_confirmButton = nullptr;
};

}  // namespace vantory
