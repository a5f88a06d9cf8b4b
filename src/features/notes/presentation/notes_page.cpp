#include "features/notes/presentation/notes_page.h"

#include "app/state/workspace_controller.h"
#include "app/state/workspace_state.h"
#include "app/theme.h"
#include "features/notes/domain/notes_search.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/editor/note_editor_toolbar.h"
#include "features/notes/presentation/notes_module.h"
#include "features/notes/presentation/notes_prompts.h"
#include "features/notes/presentation/notes_tree_model.h"
#include "notes/domain/note_editor_mapping.h"
#include "notes/domain/note_file_format.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory::notes {

namespace {

const NoteEntry* findIn(const QList<NoteEntry>& list, const QString& id) {
    for (const NoteEntry& note : list) {
        if (note.id == id) {
            return &note;
        }
    }
    return nullptr;
}

QString editorPlainText(const RichTextDelta& delta) {
    QString text = deltaToPlainText(delta);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

QLabel* label(const QString& objectName, QWidget* parent, TextStyle style = TextStyle::bodySmall) {
    auto* out = new QLabel(parent);
    out->setObjectName(objectName);
    out->setFont(themeFont(style));
    out->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return out;
}

bool isImageName(const QString& name) {
    static const QStringList kImages = {".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".svg", ".heic"};
    return kImages.contains(NotesModuleStorage::extensionOf(name).toLower());
}

}  // namespace

int noteWordCount(const QString& text) {
    static const QRegularExpression kWord(QStringLiteral("[\\x{4E00}-\\x{9FFF}]|[A-Za-z0-9_]+"));
    int count = 0;
    for (auto it = kWord.globalMatch(text); it.hasNext(); it.next()) {
        ++count;
    }
    return count;
}

int noteLineCount(const QString& text) { return text.isEmpty() ? 0 : int(text.count(QLatin1Char('\n'))) + 1; }

QString noteBreadcrumb(const QString& folderLabel, const QString& titleLabel) {
    const QString trimmed = folderLabel.trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("笔记根目录")) {
        return QStringLiteral("全部笔记 / ") + titleLabel;
    }
    return QStringLiteral("全部笔记 / ") + folderLabel + QStringLiteral(" / ") + titleLabel;
}

NotesPage::NotesPage(DesktopShellState& shell, QWidget* parent)
    : QWidget(parent), m_shell(shell), m_module(NotesModule::of(shell)) {
    setObjectName(QStringLiteral("notesPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 18, 24, 18);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    // Note
    m_notePage = new QWidget(m_stack);
    auto* noteColumn = new QVBoxLayout(m_notePage);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    m_breadcrumb = label(QStringLiteral("noteBreadcrumb"), m_notePage, TextStyle::titleSmall);
    m_breadcrumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_breadcrumb, 1);
    m_updated = label(QStringLiteral("noteUpdated"), m_notePage);
    header->addWidget(m_updated);
    m_counts = label(QStringLiteral("noteCounts"), m_notePage);
    header->addWidget(m_counts);
    m_star = new QToolButton(m_notePage);
    m_star->setObjectName(QStringLiteral("noteStarButton"));
    m_star->setAutoRaise(true);
    connect(m_star, &QToolButton::clicked, this, [this] {
        if (!m_editorNoteId.isEmpty()) {
            m_module.toggleNoteStar(m_editorNoteId);
        }
    });
    header->addWidget(m_star);
    noteColumn->addLayout(header);
    m_notice = label(QStringLiteral("noteReadOnlyNotice"), m_notePage);
    m_notice->setWordWrap(true);
    noteColumn->addWidget(m_notice);
    m_editor = new NoteEditor(m_notePage);
    connect(m_editor, &NoteEditor::contentEdited, this, [this] {
        if (!m_loading && !m_editorNoteId.isEmpty() && !m_editor->isReadOnly()) {
            m_module.noteEdited(m_editorNoteId, m_editor->delta());
        }
    });
    connect(m_editor, &NoteEditor::importFailed, this,
            [this](const QString& message) { m_shell.showPlanMessage(this, message); });
    noteColumn->addWidget(new NoteEditorToolbar(m_editor, m_notePage));
    noteColumn->addWidget(m_editor, 1);
    m_stack->addWidget(m_notePage);

    // Text file
    m_textPage = new QWidget(m_stack);
    auto* textColumn = new QVBoxLayout(m_textPage);
    textColumn->setContentsMargins(0, 0, 0, 0);
    m_textHeader = label(QStringLiteral("textFileHeader"), m_textPage);
    m_textHeader->setWordWrap(true);
    textColumn->addWidget(m_textHeader);
    m_text = new QPlainTextEdit(m_textPage);
    m_text->setObjectName(QStringLiteral("textFileEditor"));
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_loading && !m_textNoteId.isEmpty() && !m_text->isReadOnly()) {
            m_module.writeTextFile(m_textNoteId, m_text->toPlainText());
        }
    });
    textColumn->addWidget(m_text, 1);
    m_stack->addWidget(m_textPage);

    // Overviews
    m_overviewPage = new QWidget(m_stack);
    auto* overviewColumn = new QVBoxLayout(m_overviewPage);
    m_overview = label(QStringLiteral("notesOverview"), m_overviewPage, TextStyle::bodyMedium);
    m_overview->setWordWrap(true);
    m_overview->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    overviewColumn->addWidget(m_overview, 1);
    m_stack->addWidget(m_overviewPage);

    connect(&m_module, &NotesModule::noteReloadRequested, this, [this] {
        m_editorNoteId.clear();
        m_textNoteId.clear();
        refresh(m_shell.workspaceState());
    });
}

QStringList NotesPage::overviewLines() const { return m_overview->text().split(QLatin1Char('\n')); }

void NotesPage::refresh(const WorkspaceState& state) {
    m_module.syncTrashSelection(state);
    if (m_module.showingTrash()) {
        if (const NoteEntry* note = findIn(state.trashNotes, m_module.selectedTrashNoteId())) {
            if (note->kind == NoteEntryKind::nativeNote) {
                showNote(state, *note, true);
            } else if (note->kind == NoteEntryKind::textFile) {
                showTextFile(*note, true);
            } else {
                showOverview({QStringLiteral("垃圾桶 / 文件"), note->fileName,
                              QStringLiteral("删除于 ") + note->trashedAt});
            }
            return;
        }
        for (const NoteFolder& folder : state.trashFolders) {
            if (folder.id == m_module.selectedTrashFolderId()) {
                showOverview({QStringLiteral("垃圾桶 / 目录"), folder.name, QStringLiteral("删除于 ") + folder.trashedAt});
                return;
            }
        }
        showOverview({QStringLiteral("垃圾桶为空。")});
        return;
    }
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    if (const NoteEntry* note = findIn(state.notes, state.activeNoteId)) {
        if (note->kind == NoteEntryKind::nativeNote) {
            showNote(state, *note, false);
        } else if (note->kind == NoteEntryKind::textFile) {
            showTextFile(*note, false);
        } else {
            const bool image = isImageName(note->fileName);
            showOverview({note->fileName,
                          QStringLiteral("外部文件 · %1 · 目录 %2 · 更新于 %3")
                              .arg(note->extension, folderPathLabel(snapshot, note->folderId), note->updatedAt),
                          image ? QStringLiteral("这是 notes 目录中的外部图片文件，当前版本支持预览，但不会修改原文件内容。")
                                : QStringLiteral("这个文件会按原样保留在 notes 目录树中，当前版本不直接在应用内编辑该二进制文件。"),
                          note->relativePath});
        }
        return;
    }
    // The folder overview.
    const QString folderId = state.activeFolderId.isEmpty() ? kNotesRootId : state.activeFolderId;
    const NoteFolder* folder = nullptr;
    for (const NoteFolder& candidate : state.folders) {
        if (candidate.id == folderId) {
            folder = &candidate;
        }
    }
    const QString levelId = folder ? folder->id : kNotesRootId;
    const QList<NoteFolder> subfolders = NotesTreeModel::childFolders(state.folders, levelId, m_module.sortMode());
    const QList<NoteEntry> entries = NotesTreeModel::childNotes(state.notes, levelId, m_module.sortMode());
    QStringList lines = {folder ? folderPathLabel(snapshot, folder->id) : QStringLiteral("全部笔记"),
                         folder ? folder->name : QStringLiteral("全部笔记"),
                         QStringLiteral("%1 个目录").arg(subfolders.size()),
                         QStringLiteral("%1 个文件").arg(entries.size())};
    if (folder && !folder->createdAt.isEmpty()) {
        lines.append(QStringLiteral("创建于 ") + folder->createdAt);
    }
    if (subfolders.isEmpty() && entries.isEmpty()) {
        lines.append(QStringLiteral("这个目录下当前没有直接子目录或文件。"));
    }
    for (const NoteFolder& sub : subfolders) {
        lines.append(sub.name + QStringLiteral(" — ") +
                     (sub.createdAt.isEmpty() ? QStringLiteral("目录") : QStringLiteral("目录 / 创建于 ") + sub.createdAt));
    }
    for (const NoteEntry& entry : entries) {
        lines.append(entry.fileName + QStringLiteral(" — ") +
                     (entry.createdAt.isEmpty() ? QStringLiteral("文件") : QStringLiteral("文件 / 创建于 ") + entry.createdAt));
    }
    showOverview(lines);
}

void NotesPage::showNote(const WorkspaceState& state, const NoteEntry& note, bool inTrash) {
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    const QString folderLabel = inTrash ? QStringLiteral("垃圾桶") : folderPathLabel(snapshot, note.folderId);
    m_breadcrumb->setText(noteBreadcrumb(folderLabel, noteTitleLabel(note)));
    m_updated->setText(QStringLiteral("更新于 ") + note.updatedAt);
    const QString plain = editorPlainText(documentEditorDelta(noteDocumentFor(note)));
    m_counts->setText(QStringLiteral("%1 字 / %2 行").arg(noteWordCount(plain)).arg(noteLineCount(plain)));
    m_star->setIcon(materialIcon(note.starred ? QStringLiteral("star") : QStringLiteral("star_border"),
                                 QColor(note.starred ? themecolor::kToneSchedule : themecolor::kMutedText)));
    m_star->setToolTip(note.starred ? QStringLiteral("取消星标") : QStringLiteral("加入星标"));
    m_star->setEnabled(!inTrash);
    loadEditor(note, inTrash);
    m_stack->setCurrentWidget(m_notePage);
    // Coming to notes from another page puts the caret in the note once it is on screen.
    if (m_module.focusNoteEditorPending()) {
        m_module.setFocusNoteEditorPending(false);
        QTimer::singleShot(0, m_editor, [editor = QPointer<NoteEditor>(m_editor)] {
            if (editor && editor->isVisible()) {
                editor->setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

void NotesPage::loadEditor(const NoteEntry& note, bool inTrash) {
    const QStringList unknown = unknownNoteBlockKinds(note);
    // Trashed notes are not written, and notes holding blocks of a newer format cannot be
    // saved without loss: both are shown read-only instead of taking typing that is dropped.
    const bool readOnly = inTrash || !unknown.isEmpty();
    if (inTrash) {
        m_notice->setText(QStringLiteral("这条笔记在垃圾桶中，恢复后才能编辑。"));
    } else if (!unknown.isEmpty()) {
        m_notice->setText(QStringLiteral("这条笔记含有当前版本无法编辑的内容（%1），仅供查看。").arg(unknown.join(QStringLiteral("、"))));
    }
    m_notice->setVisible(readOnly);
    m_editor->setReadOnly(readOnly);
    // Our own saves come back as the content we sent: the editor keeps its caret and history.
    const bool ownSave = note.id == m_editorNoteId &&
                         (note.content == m_editorContent || m_module.hasPendingDraft() ||
                          m_editor->delta() == documentEditorDelta(noteDocumentFor(note)));
    if (ownSave) {
        m_editorContent = note.content;
        return;
    }
    m_loading = true;
    m_editor->setNoteContext(m_shell.workspaceState().storage.path, note.id);
    m_editor->setDelta(documentEditorDelta(noteDocumentFor(note)));
    m_loading = false;
    m_editorNoteId = note.id;
    m_editorContent = note.content;
}

void NotesPage::showTextFile(const NoteEntry& note, bool inTrash) {
    const WorkspaceState& state = m_shell.workspaceState();
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    m_textHeader->setText(QStringLiteral("%1\n外部文本文件 · %2 · 目录 %3 · 更新于 %4 · %5 字 · %6 行%7")
                              .arg(note.fileName, note.extension,
                                   inTrash ? QStringLiteral("垃圾桶") : folderPathLabel(snapshot, note.folderId),
                                   note.updatedAt)
                              .arg(noteWordCount(note.content))
                              .arg(noteLineCount(note.content))
                              .arg(inTrash ? QStringLiteral("\n这个文件在垃圾桶中，恢复后才能编辑。") : QString()));
    m_text->setReadOnly(inTrash);
    // A field being typed in is never overwritten from the state.
    if (note.id != m_textNoteId || (!m_text->hasFocus() && m_text->toPlainText() != note.content)) {
        m_loading = true;
        m_text->setPlainText(note.content);
        m_loading = false;
        m_textNoteId = note.id;
    }
    m_stack->setCurrentWidget(m_textPage);
}

void NotesPage::showOverview(const QStringList& lines) {
    m_overview->setText(lines.join(QLatin1Char('\n')));
    m_stack->setCurrentWidget(m_overviewPage);
}

}  // namespace vantory::notes
