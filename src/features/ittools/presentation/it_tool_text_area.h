#pragma once

#include <QPlainTextEdit>
#include <QString>

namespace vantory {

// A tool's multi-line field that stays responsive for any text a tool accepts. Up to
// kPreviewChars it is a plain wrapped editor. A longer text (pasted, loaded from a tab or
// produced by a run) is kept whole and shown as a read-only preview of its start with a note
// saying so; copying, pasting over it and the tool's own actions use the whole text.
class ItToolTextArea : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr qsizetype kPreviewChars = 32'000;
    // How much of a longer text the preview shows: more than a maximised field holds, and
    // little enough that laying out one long wrapped line of it stays well under a frame.
    static constexpr qsizetype kPreviewShownChars = 6'000;

    explicit ItToolTextArea(QWidget* parent = nullptr);

    // Replaces the text; emits textChanged.
    void setFullText(const QString& text);
    QString fullText() const;
    bool isPreview() const { return m_preview; }
    // Whether the user may edit a short text (a preview is never editable).
    void setEditable(bool editable);

protected:
    QMimeData* createMimeDataFromSelection() const override;
    void insertFromMimeData(const QMimeData* source) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void insertPasted(const QString& pasted);

    QString m_full;  // the whole text while a preview is shown
    bool m_preview = false;
    bool m_editable = true;
};

}  // namespace vantory
