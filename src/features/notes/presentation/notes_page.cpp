/*
 * Shows the open item as one of three stacked pages: the rich text editor, a file page with a text
 * field or preview, or an overview of a folder or the trash. refresh() picks the page from the
 * state, and the show methods fill widgets that are built once. Editor and text field are reloaded
 * when their content really differs, so caret and undo survive ordinary refreshes. Typing goes to
 * the module's draft for notes and straight to NoteChanges for text files, and m_loading mutes
 * both paths while the page itself fills them. Clearing m_editorNoteId or m_textNoteId forces the
 * next refresh to load again.
 */
#include "features/notes/presentation/notes_page.h"

#include "shell/kit/flow_layout.h"
#include "shell/kit/mini_tag.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/tone_button.h"
#include "workspace/workspace_controller.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "workspace/workspace_state.h"
#include "core/storage/path_utils.h"
#include "shell/kit/theme.h"
#include "features/notes/presentation/notes_palette.h"
#include "features/notes/domain/notes_search.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/presentation/editor/note_block_dialogs.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/editor/note_editor_toolbar.h"
#include "features/notes/presentation/notes_module.h"
#include "features/notes/presentation/notes_prompts.h"
#include "features/notes/presentation/notes_tree_model.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_file_format.h"

#include <QFileInfo>
#include <QFrame>
#include <QListView>
#include <QStandardItemModel>
#include <QHash>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

namespace {

// The result points into the list passed in, so it is good only while that list lives unchanged.
// Null means that no entry has the id.
const NoteEntry* findIn(const QList<NoteEntry>& list, const QString& id) {
    for (const NoteEntry& note : list) {
        if (note.id == id) {
            return &note;
        }
    }
    return nullptr;
}

QLabel* label(const QString& objectName, QWidget* parent, TextStyle style = TextStyle::bodySmall) {
    auto* out = new QLabel(parent);
    out->setObjectName(objectName);
    // Names, paths and messages here come from the user's files: never read as markup.
    out->setTextFormat(Qt::PlainText);
    out->setFont(themeFont(style));
    out->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return out;
}

// Height and width limits are in logical pixels; previewPixmap multiplies them by the screen's
// ratio, so at ratio 2 the box is 1280 by 520 device pixels.
constexpr int kPreviewHeight = 260;
constexpr int kPreviewMaxWidth = 640;
constexpr int kPreviewRadius = themeradius::kCard;
constexpr int kFileIconSize = 42;

const NoteEntry* findLive(const WorkspaceState& state, const QString& id) { return findIn(state.notes, id); }

// Whether `note` can be the listed note `id` under a new name: a rename carries the side file,
// and with it the creation time, along.
bool renamedFrom(const QList<NoteEntry>& listed, const QString& id, const NoteEntry& note) {
    // An id that was not listed gives false, so an unknown note is never taken for the earlier
    // name of another.
    const NoteEntry* before = findIn(listed, id);
    return before && before->createdAt == note.createdAt;
}

// The image made to fit the preview box (never enlarged), corners rounded; null when it
// cannot be read.
QPixmap previewPixmap(const QString& path, qreal ratio) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // From here to the end the sizes are device pixels, which keeps the preview sharp on a dense
    // screen.
    const QSize box = QSize(kPreviewMaxWidth, kPreviewHeight) * ratio;
    QSize size = reader.size();
    // Scaling is left to the reader where it can tell the size beforehand, which can spare
    // decoding a big photo in full. At ratio 1, a 3000 by 1000 image becomes 640 by 213. A format
    // that cannot tell its size gives an invalid one and is scaled after reading.
    if (size.isValid() && !size.isEmpty() && (size.width() > box.width() || size.height() > box.height())) {
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        return {};
    }
    // Catches images whose size was not known, and those the automatic rotation turned on their
    // side after scaling. A photo stored as 4000 by 3000 is read at 346 by 260, becomes 260 by 346
    // when turned upright, and is brought down to 195 by 260 here.
    if (image.width() > box.width() || image.height() > box.height()) {
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    QPixmap rounded(image.size());
    // A new pixmap holds undefined pixels; the clear fill is what shows in the corners outside the
    // rounded clip.
    rounded.fill(Qt::transparent);
    QPainter painter(&rounded);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rounded.rect()), kPreviewRadius * ratio, kPreviewRadius * ratio);
    painter.setClipPath(clip);
    painter.drawImage(0, 0, image);
    painter.end();
    // Set after the painting, which counted in device pixels. From now on a 1280 by 520 pixmap at
    // ratio 2 takes up 640 by 260 on the page.
    rounded.setDevicePixelRatio(ratio);
    return rounded;
}

// A menu that opens under its button with their right edges aligned, so a button at the end of
// a row opens it inside the window rather than past its edge.
class EndAlignedMenu : public QMenu {
public:
    explicit EndAlignedMenu(QWidget* button) : QMenu(button), m_button(button) {}

protected:
    void showEvent(QShowEvent* event) override {
        if (m_button) {
            // Done when the menu is shown, because its final width is needed. With a button 32
            // wide and a menu 180 wide the menu starts 148 to the left of the button's left edge,
            // so that both end at the same x, and its top is the button's bottom edge.
            move(m_button->mapToGlobal(QPoint(m_button->width() - width(), m_button->height())));
        }
        QMenu::showEvent(event);
    }

private:
    QPointer<QWidget> m_button;
};

// The text-file field's text as it goes to the file. toPlainText() would also turn U+2028 into
// "\n" and U+00A0 into a space, rewriting them all on the first key; the document itself keeps
// them and marks only its own line breaks, as U+2029.
QString textFieldText(const QPlainTextEdit* field) {
    QString text = field->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// A file's text as textFieldText gives it back once loaded: the field breaks lines at "\r\n",
// "\r", U+2029 and the frame marks U+FDD0 and U+FDD1 too.
QString textFieldShape(QString text) {
    // The pair has to go before the single "\r": otherwise "a\r\nb" would become "a\n\nb" and
    // never equal the "a\nb" the field gives back, and the field would be reloaded on refresh
    // after refresh.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const char16_t lineBreak : {u'\r', u'\u2029', u'\uFDD0', u'\uFDD1'}) {
        text.replace(QChar(lineBreak), QLatin1Char('\n'));
    }
    return text;
}

// The text-file field. Shift+Enter breaks the line like Enter: the field's own soft break
// (U+2028) would reach the file as a character other editors do not take for a line break.
class TextFileField : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::InsertLineSeparator)) {
            // The base class gets an ordinary Enter in place of the real event. Its accepted state
            // is copied back, so the real event is passed on or stopped as a plain Enter would be.
            QKeyEvent plain(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            QPlainTextEdit::keyPressEvent(&plain);
            event->setAccepted(plain.isAccepted());
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
};

QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

// A blank folder label and the root's label both leave the folder out. Folder "Work" and title
// "Plan" give "全部笔记 / Work / Plan"; without a folder it is "全部笔记 / Plan". The trimmed label serves
// the test alone, and the label is shown as it was passed.
QString noteBreadcrumb(const QString& folderLabel, const QString& titleLabel) {
    const QString trimmed = folderLabel.trimmed();
    if (trimmed.isEmpty() || trimmed == QStringLiteral("笔记根目录")) {
        return QStringLiteral("全部笔记 / ") + titleLabel;
    }
    return QStringLiteral("全部笔记 / ") + folderLabel + QStringLiteral(" / ") + titleLabel;
}

// The extension is expected with its dot, in either letter case: ".PNG" is found, "png" is not.
bool isNotesImageExtension(const QString& extension) {
    static const QStringList kImages = {".png", ".jpg", ".jpeg", ".gif", ".bmp", ".webp"};
    return kImages.contains(extension.toLower());
}

// Each pair holds the kind handed to addContent and the text shown in the menu, in menu order. A
// new kind needs either a dialog in addContent or a block from newNoteBlockForKind; without one
// its menu entry does nothing.
const QList<std::pair<QString, QString>>& noteAddContentEntries() {
    static const QList<std::pair<QString, QString>> kEntries = {
        {"paragraph", "文本块"}, {"heading", "标题块"}, {"bullet_list", "无序列表"}, {"numbered_list", "有序列表"},
        {"check_list", "清单"},   {"callout", "提示块"}, {"quote", "引用"},         {"image", "图片"},
        {"file", "文件"},        {"audio", "音频"},    {"video", "视频"},          {"link_card", "链接卡片"},
        {"divider", "分隔线"},
    };
    return kEntries;
}

// Builds all three pages once and connects them; nothing is shown from the state until refresh()
// is called. The module must already be findable in the shell, as NotesModule::of ends the program
// otherwise.
NotesPage::NotesPage(DesktopShellState& shell, QWidget* parent)
    : QWidget(parent), m_shell(shell), m_module(NotesModule::of(shell)) {
    setObjectName(QStringLiteral("notesPage"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(themespacing::inset(themespacing::kDialogPadding, themespacing::kPageEdge));
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    // Note
    m_notePage = new QWidget(m_stack);
    auto* noteColumn = new QVBoxLayout(m_notePage);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    auto* header = new QHBoxLayout;
    // One line, cut with "…" where a deep folder path does not fit.
    m_breadcrumb = new ElidedLabel(QString(), m_notePage);
    m_breadcrumb->setObjectName(QStringLiteral("noteBreadcrumb"));
    m_breadcrumb->setFont(themeFont(TextStyle::titleSmall));
    // Ignoring the text's own width lets the breadcrumb shrink to what the row has left; otherwise
    // a long path would set a minimum width for the whole page.
    m_breadcrumb->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(m_breadcrumb, 1);
    m_updated = label(QStringLiteral("noteUpdated"), m_notePage);
    header->addWidget(m_updated);
    m_counts = label(QStringLiteral("noteCounts"), m_notePage);
    header->addWidget(m_counts);
    m_addContent = new QToolButton(m_notePage);
    m_addContent->setObjectName(QStringLiteral("noteAddContentButton"));
    m_addContent->setAutoRaise(true);
    m_addContent->setIcon(materialIcon(QStringLiteral("add"), QColor(themecolor::kIcon)));
    m_addContent->setToolTip(QStringLiteral("添加内容"));
    m_addContent->setPopupMode(QToolButton::InstantPopup);
    setKit(m_addContent, kit::kIconButton);
    auto* addMenu = new EndAlignedMenu(m_addContent);
    addMenu->setObjectName(QStringLiteral("noteAddContentMenu"));
    for (const auto& [kind, text] : noteAddContentEntries()) {
        addMenu->addAction(text, this, [this, kind] { addContent(kind); });
    }
    m_addContent->setMenu(addMenu);
    header->addWidget(m_addContent);
    m_star = new QToolButton(m_notePage);
    m_star->setObjectName(QStringLiteral("noteStarButton"));
    m_star->setAutoRaise(true);
    setKit(m_star, kit::kIconButton);
    connect(m_star, &QToolButton::clicked, this, [this] {
        // Until a first note is loaded there is no id to star. For a trashed note showNote
        // disables the button.
        if (!m_editorNoteId.isEmpty()) {
            m_module.changes().toggleNoteStar(m_editorNoteId);
        }
    });
    header->addWidget(m_star);
    noteColumn->addLayout(header);
    m_notice = label(QStringLiteral("noteReadOnlyNotice"), m_notePage);
    m_notice->setWordWrap(true);
    noteColumn->addWidget(m_notice);
    m_editor = new NoteEditor(m_notePage);
    connect(m_editor, &NoteEditor::contentEdited, this, [this] {
        // Loading a note changes the document as typing does. Without these tests the page's own
        // fills, and changes in content that may not be saved, would become drafts.
        if (!m_loading && !m_editorNoteId.isEmpty() && !m_editor->isReadOnly()) {
            // The delta is taken when the draft is written, not on every keystroke.
            m_module.draft().noteEdited(
                m_editorNoteId, [editor = QPointer<NoteEditor>(m_editor)]() -> std::optional<DeltaLines> {
                    // The draft lives in the module and can outlast this page. The weak pointer
                    // lets the source answer "no text" once the editor is gone.
                    return editor ? std::optional<DeltaLines>(editor->deltaLines()) : std::nullopt;
                });
        }
    });
    connect(m_editor, &NoteEditor::importFailed, this,
            [this](const QString& message) { m_shell.showPlanMessage(this, message); });
    noteColumn->addWidget(new NoteEditorToolbar(m_editor, m_notePage));
    noteColumn->addWidget(m_editor, 1);
    m_stack->addWidget(m_notePage);

    // Text file and any other file: one header, then the text field or the preview box.
    m_filePage = new QWidget(m_stack);
    auto* fileColumn = new QVBoxLayout(m_filePage);
    fileColumn->setContentsMargins(0, 0, 0, 0);
    auto* fileHeader = new QHBoxLayout;
    auto* fileTitles = new QVBoxLayout;
    m_fileName = label(QStringLiteral("fileName"), m_filePage, TextStyle::headlineSmall);
    m_fileName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Made once from the file name's label and used again for the overview's title, so both
    // headlines keep the same weight.
    QFont nameFont = m_fileName->font();
    nameFont.setWeight(QFont::Bold);
    m_fileName->setFont(nameFont);
    fileTitles->addWidget(m_fileName);
    m_fileTags = new QWidget(m_filePage);
    m_fileTags->setObjectName(QStringLiteral("fileTags"));
    // The labels wrap on a narrow page instead of being cut.
    new FlowLayout(m_fileTags, themespacing::kControlGap);
    fileTitles->addWidget(m_fileTags);
    fileHeader->addLayout(fileTitles, 1);
    const QColor accent(themecolor::kAccent);
    auto* openButton = new ToneButton(QStringLiteral("open_in_new"), QStringLiteral("打开文件"), accent,
                                      ToneButton::Kind::tonal, m_filePage);
    openButton->setObjectName(QStringLiteral("fileOpenButton"));
    m_openFile = openButton;
    connect(m_openFile, &QAbstractButton::clicked, this, [this] { openFileInSystem(false); });
    fileHeader->addWidget(m_openFile, 0, Qt::AlignTop);
    auto* revealButton = new ToneButton(QStringLiteral("folder_open"), QStringLiteral("在文件夹中显示"), accent,
                                        ToneButton::Kind::tonal, m_filePage);
    revealButton->setObjectName(QStringLiteral("fileRevealButton"));
    m_revealFile = revealButton;
    connect(m_revealFile, &QAbstractButton::clicked, this, [this] { openFileInSystem(true); });
    fileHeader->addWidget(m_revealFile, 0, Qt::AlignTop);
    fileColumn->addLayout(fileHeader);
    m_fileNotice = label(QStringLiteral("fileReadOnlyNotice"), m_filePage);
    m_fileNotice->setWordWrap(true);
    fileColumn->addWidget(m_fileNotice);
    m_fileBody = new QStackedWidget(m_filePage);
    m_text = new TextFileField(m_fileBody);
    m_text->setObjectName(QStringLiteral("textFileEditor"));
    connect(m_text, &QPlainTextEdit::textChanged, this, [this] {
        // Text files have no draft: each change passes the whole text to NoteChanges at once. The
        // guards stop a fill from showTextFile, or a read-only view, from writing to the file.
        if (!m_loading && !m_textNoteId.isEmpty() && !m_text->isReadOnly()) {
            m_module.changes().writeTextFile(m_textNoteId, textFieldText(m_text));
        }
    });
    m_fileBody->addWidget(m_text);
    m_binaryBox = new QWidget(m_fileBody);
    auto* boxColumn = new QVBoxLayout(m_binaryBox);
    boxColumn->setContentsMargins(0, themespacing::kCardPadding, 0, themespacing::kCardPadding);
    boxColumn->setSpacing(themespacing::kSectionGap);
    m_filePreview = new QLabel(m_binaryBox);
    m_filePreview->setObjectName(QStringLiteral("filePreview"));
    m_filePreview->setAlignment(Qt::AlignCenter);
    boxColumn->addWidget(m_filePreview);
    m_fileSentence = centred(label(QStringLiteral("fileSentence"), m_binaryBox, TextStyle::bodyMedium));
    boxColumn->addWidget(m_fileSentence);
    m_filePath = centred(label(QStringLiteral("filePath"), m_binaryBox));
    setTone(m_filePath, tone::kMuted);
    boxColumn->addWidget(m_filePath);
    boxColumn->addStretch(1);
    m_fileBody->addWidget(m_binaryBox);
    fileColumn->addWidget(m_fileBody, 1);
    m_stack->addWidget(m_filePage);

    // Overviews: a folder's (label, title, counts, directory, then a row per child that opens
    // it), a trashed folder's, and the empty trash's card.
    m_overviewPage = new QWidget(m_stack);
    auto* overviewColumn = new QVBoxLayout(m_overviewPage);
    overviewColumn->setContentsMargins(0, 0, 0, 0);
    overviewColumn->setSpacing(themespacing::kControlGap);
    m_overviewLabel = label(QStringLiteral("overviewLabel"), m_overviewPage);
    m_overviewLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setTone(m_overviewLabel, tone::kMuted);
    overviewColumn->addWidget(m_overviewLabel);
    m_overviewTitle = label(QStringLiteral("overviewTitle"), m_overviewPage, TextStyle::headlineSmall);
    m_overviewTitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_overviewTitle->setFont(nameFont);
    overviewColumn->addWidget(m_overviewTitle);
    m_overviewTags = new QWidget(m_overviewPage);
    m_overviewTags->setObjectName(QStringLiteral("overviewTags"));
    new FlowLayout(m_overviewTags, themespacing::kControlGap);
    overviewColumn->addWidget(m_overviewTags);
    m_overviewPath = label(QStringLiteral("overviewPath"), m_overviewPage);
    m_overviewPath->setWordWrap(true);
    setTone(m_overviewPath, tone::kMuted);
    overviewColumn->addWidget(m_overviewPath);
    m_overviewDivider = new QFrame(m_overviewPage);
    m_overviewDivider->setFrameShape(QFrame::HLine);
    m_overviewDivider->setObjectName(QStringLiteral("overviewDivider"));
    overviewColumn->addWidget(m_overviewDivider);
    m_overviewEmpty = centred(label(QStringLiteral("overviewEmpty"), m_overviewPage, TextStyle::bodyMedium));
    overviewColumn->addWidget(m_overviewEmpty);
    m_overviewRows = new QListView(m_overviewPage);
    m_overviewRows->setObjectName(QStringLiteral("overviewRows"));
    // The list view is the model's parent and so deletes it; the model in turn owns the row items
    // that showOverview appends.
    m_overviewModel = new QStandardItemModel(m_overviewRows);
    m_overviewRows->setModel(m_overviewModel);
    m_overviewRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_overviewRows->setSelectionMode(QAbstractItemView::NoSelection);
    m_overviewRows->setTextElideMode(Qt::ElideRight);
    m_overviewRows->setIconSize(QSize(22, 22));
    m_overviewRows->setSpacing(themespacing::kTextLineGap);
    m_overviewRows->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_overviewRows->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_overviewRows->setCursor(Qt::PointingHandCursor);
    // The clicked signal covers the mouse; the filter adds the Enter key, which gives no click.
    m_overviewRows->installEventFilter(this);
    connect(m_overviewRows, &QListView::clicked, this, &NotesPage::openOverviewRow);
    overviewColumn->addWidget(m_overviewRows, 1);
    // An empty widget that takes the remaining height when there are no rows, so that the labels
    // stay at the top instead of spreading over the page.
    m_overviewStretch = new QWidget(m_overviewPage);
    overviewColumn->addWidget(m_overviewStretch, 1);
    m_stack->addWidget(m_overviewPage);

    connect(&m_module, &NotesModule::noteReloadRequested, this, [this] {
        // With the ids empty the loaded note counts as neither renamed nor saved by us, and with
        // the key empty the image is read again. All three must be cleared before refresh(), which
        // would otherwise find the same ids and keep what is shown.
        m_editorNoteId.clear();
        m_textNoteId.clear();
        m_previewKey.clear();
        refresh(m_shell.workspaceState());
    });
}

void NotesPage::openOverviewRow(const QModelIndex& index) {
    // refresh() stores the id of the entry under UserRole + 1 and whether it is a folder under
    // UserRole + 2; both places have to agree.
    const QString id = index.data(Qt::UserRole + 1).toString();
    NoteChanges& changes = m_module.changes();
    index.data(Qt::UserRole + 2).toBool() ? changes.activateFolder(id) : changes.activateNote(id);
}

bool NotesPage::eventFilter(QObject* watched, QEvent* event) {
    // Enter opens the current row as a click does (once when held).
    if (watched == m_overviewRows && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_overviewRows->currentIndex().isValid()) {
            if (!key->isAutoRepeat()) {
                openOverviewRow(m_overviewRows->currentIndex());
            }
            // Repeats of a held key are also swallowed, so they neither open the row again nor
            // reach the list view.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gathers the overview's texts from top to bottom, leaving out what showOverview has hidden.
QStringList NotesPage::overviewLines() const {
    QStringList out;
    for (const QLabel* text : {m_overviewLabel, m_overviewTitle}) {
        // isHidden() asks about the label itself. isVisible() would also be false whenever the
        // page or its window is not on screen.
        if (!text->isHidden() && !text->text().isEmpty()) {
            out.append(text->text());
        }
    }
    for (const QLabel* tag : m_overviewTags->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        out.append(tag->text());
    }
    if (!m_overviewPath->isHidden()) {
        out.append(m_overviewPath->text());
    }
    if (!m_overviewEmpty->isHidden()) {
        out.append(m_overviewEmpty->text());
    }
    for (int row = 0; row < m_overviewModel->rowCount(); ++row) {
        out.append(m_overviewModel->item(row)->text());
    }
    return out;
}

// Reads the labels back from the widgets, which lets showFileHeader compare them with the new ones
// and leave equal tags alone.
QStringList NotesPage::fileTags() const {
    QStringList out;
    for (const QLabel* tag : m_fileTags->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        out.append(tag->text());
    }
    return out;
}

void NotesPage::refresh(const WorkspaceState& state) {
    // Runs on whichever return is taken, after the page was filled. loadEditor needs the list of
    // the previous refresh to tell a rename from a change of note; stored any earlier, the new
    // name would already be listed and no rename would be recognised.
    const auto listed = qScopeGuard([this, &state] { m_listedNotes = state.notes; });
    // Has to come before the selected ids are read, as the entry they name may have been restored
    // or deleted since.
    m_module.syncTrashSelection(state);
    if (m_module.showingTrash()) {
        // Trash mode goes before the active note. A selected entry is looked for first, then a
        // folder, and the card for an empty trash comes last.
        if (const NoteEntry* note = findIn(state.trashNotes, m_module.selectedTrashNoteId())) {
            if (note->kind == NoteEntryKind::nativeNote) {
                showNote(state, *note, true);
            } else if (note->kind == NoteEntryKind::textFile) {
                showTextFile(*note, true);
            } else {
                showBinaryFile(*note, true);
            }
            return;
        }
        for (const NoteFolder& folder : state.trashFolders) {
            if (folder.id == m_module.selectedTrashFolderId()) {
                showOverview({.label = QStringLiteral("垃圾桶 / 目录"),
                              .title = folder.name,
                              .tags = {QStringLiteral("删除于 ") + folder.trashedAt}});
                return;
            }
        }
        // After syncTrashSelection a trash holding anything has a selection that exists, so this
        // point is reached when it holds neither entries nor folders.
        showOverview({.empty = QStringLiteral("垃圾桶为空。")});
        return;
    }
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    // An active note comes before the active folder; the folder is shown when no listed note has
    // the active id.
    if (const NoteEntry* note = findIn(state.notes, state.activeNoteId)) {
        if (note->kind == NoteEntryKind::nativeNote) {
            showNote(state, *note, false);
        } else if (note->kind == NoteEntryKind::textFile) {
            showTextFile(*note, false);
        } else {
            showBinaryFile(*note, false);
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
    // A folder id that is no longer listed falls back to the root level, with the root's title and
    // path, rather than an empty page.
    const QString levelId = folder ? folder->id : kNotesRootId;
    // Subfolders and files are direct children only, in the sort mode the module holds, and the
    // two counts in the tags follow from these lists.
    const QList<NoteFolder> subfolders = NotesTreeModel::childFolders(state.folders, levelId, m_module.sortMode());
    const QList<NoteEntry> entries = NotesTreeModel::childNotes(state.notes, levelId, m_module.sortMode());
    Overview overview{.label = folder ? folderPathLabel(snapshot, folder->id) : QStringLiteral("全部笔记"),
                      .title = folder ? folder->name : QStringLiteral("全部笔记"),
                      .tags = {QStringLiteral("%1 个目录").arg(subfolders.size()),
                               QStringLiteral("%1 个文件").arg(entries.size())},
                      .path = PathUtils::join(state.storage.path, folder ? folder->id : QStringLiteral("notes"))};
    if (folder && !folder->createdAt.isEmpty()) {
        overview.tags.append(QStringLiteral("创建于 ") + folder->createdAt);
    }
    if (subfolders.isEmpty() && entries.isEmpty()) {
        overview.empty = QStringLiteral("这个目录下当前没有直接子目录或文件。");
    }
    const QColor iconColour(themecolor::kNotesTreeFolderIcon);
    for (const NoteFolder& sub : subfolders) {
        // The items have no owner until showOverview appends them to the model, so an overview
        // with rows has to be handed over, and only once. The text has two lines: the name, then
        // the kind with the creation time if there is one.
        auto* row = new QStandardItem(materialIcon(QStringLiteral("folder"), iconColour),
                                      sub.name + QLatin1Char('\n') +
                                          (sub.createdAt.isEmpty() ? QStringLiteral("目录") : QStringLiteral("目录 / 创建于 ") + sub.createdAt));
        row->setData(sub.id, Qt::UserRole + 1);
        row->setData(true, Qt::UserRole + 2);
        overview.rows.append(row);
    }
    for (const NoteEntry& entry : entries) {
        const QString glyph = entry.kind == NoteEntryKind::nativeNote ? QStringLiteral("description")
                              : entry.kind == NoteEntryKind::textFile ? QStringLiteral("article")
                                                                        : QStringLiteral("insert_drive_file");
        auto* row = new QStandardItem(materialIcon(glyph, iconColour),
                                      entry.fileName + QLatin1Char('\n') +
                                          (entry.createdAt.isEmpty() ? QStringLiteral("文件") : QStringLiteral("文件 / 创建于 ") + entry.createdAt));
        row->setData(entry.id, Qt::UserRole + 1);
        row->setData(false, Qt::UserRole + 2);
        row->setToolTip(entry.fileName);
        // Files are added after the folders, so the list shows all subfolders above the files
        // whatever the sort mode.
        overview.rows.append(row);
    }
    showOverview(overview);
}

// The reference leads into the view the draft keeps for this note; use it before asking for the
// view of another one.
const RichTextDelta& NotesPage::editorDeltaOf(const NoteEntry& note) {
    return m_module.draft().contentView(note).editorDelta;
}

void NotesPage::showNote(const WorkspaceState& state, const NoteEntry& note, bool inTrash) {
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    const QString folderLabel = inTrash ? QStringLiteral("垃圾桶") : folderPathLabel(snapshot, note.folderId);
    m_breadcrumb->setText(noteBreadcrumb(folderLabel, noteTitleLabel(note)));
    m_updated->setText(QStringLiteral("更新于 ") + note.updatedAt);
    // The counts come with the parsed view, so a refresh need not count again. The reference is
    // used at once, before loadEditor works on the same draft.
    const NoteContentView& view = m_module.draft().contentView(note);
    m_counts->setText(QStringLiteral("%1 字 / %2 行").arg(view.words).arg(view.lines));
    m_star->setIcon(materialIcon(note.starred ? QStringLiteral("star") : QStringLiteral("star_border"),
                                 QColor(note.starred ? themecolor::kNotesStar : themecolor::kNotesStarIdle)));
    m_star->setToolTip(note.starred ? QStringLiteral("取消星标") : QStringLiteral("加入星标"));
    m_star->setEnabled(!inTrash);
    loadEditor(note, inTrash);
    // Asked after loadEditor, because the editor may lock itself when it meets content it cannot
    // hold.
    m_addContent->setEnabled(!m_editor->isReadOnly());
    m_stack->setCurrentWidget(m_notePage);
    // Coming to notes from another page puts the caret in the note once it is on screen.
    if (m_module.focusNoteEditorPending()) {
        // Taken down before the focus is given, so the next refresh does not pull the focus back
        // to the editor.
        m_module.setFocusNoteEditorPending(false);
        // A zero timer waits until the current event is done and the page is in place. The user
        // may have moved on by then, so the editor must still exist and be visible.
        QTimer::singleShot(0, m_editor, [editor = QPointer<NoteEditor>(m_editor)] {
            if (editor && editor->isVisible()) {
                editor->setFocus(Qt::OtherFocusReason);
            }
        });
    }
}

void NotesPage::loadEditor(const NoteEntry& note, bool inTrash) {
    // Both values are copies, as later calls on the draft may replace the view. They are declared
    // ahead of settleNotice, which reads them by reference when the method ends, and locals are
    // destroyed in reverse order.
    const QStringList unknown = m_module.draft().contentView(note).unknownKinds;
    const QString readProblem = m_module.draft().contentView(note).readProblem;
    // Trashed notes are not written, and notes holding blocks of a newer format, or a file that
    // could not be read whole, cannot be saved without loss: all are shown read-only instead of
    // taking typing that is dropped or written over what could not be shown.
    const bool readOnly = inTrash || !unknown.isEmpty() || !readProblem.isEmpty();
    // Applied on each refresh, also when the editor keeps its content below: a note moved to the
    // trash while open becomes read-only without a reload.
    m_editor->setReadOnly(readOnly);
    // The editor locks content it cannot hold by itself, known only once it is loaded: the
    // notice is settled on the way out, whichever way the editor was kept or loaded.
    const auto settleNotice = qScopeGuard([this, inTrash, &unknown, &readProblem] {
        // The first reason that fits is shown: trash, a read problem, unknown blocks, then content
        // the editor itself refused. An editable note gets no new text, but its notice is hidden
        // below.
        if (inTrash) {
            m_notice->setText(QStringLiteral("这条笔记在垃圾桶中，恢复后才能编辑。"));
        } else if (!readProblem.isEmpty()) {
            m_notice->setText(readProblem);
        } else if (!unknown.isEmpty()) {
            m_notice->setText(QStringLiteral("这条笔记含有当前版本无法编辑的内容（%1），仅供查看。").arg(unknown.join(QStringLiteral("、"))));
        } else if (m_editor->isUnloadable()) {
            m_notice->setText(QStringLiteral("这条笔记的内容无法在编辑器中编辑，仅供查看。"));
        }
        m_notice->setVisible(m_editor->isReadOnly());
    });
    // A note renamed (itself or with its folder) keeps its editor (caret, undo) when its content
    // came through the move unchanged; only where its files live changed. A rename is the open
    // note leaving the list as one not listed before, created when it was, comes in; the note
    // shown after the open one is deleted was listed, and must not inherit its undo steps.
    if (note.id != m_editorNoteId && !m_editorNoteId.isEmpty() && !inTrash &&
        !findLive(m_shell.workspaceState(), m_editorNoteId) && !findIn(m_listedNotes, note.id) &&
        renamedFrom(m_listedNotes, m_editorNoteId, note) && m_editor->delta() == editorDeltaOf(note)) {
        // Only the storage path and the id change here. The flag keeps a signal raised by that
        // from being taken for an edit.
        m_loading = true;
        m_editor->setNoteContext(m_shell.workspaceState().storage.path, note.id);
        m_loading = false;
        // m_editorContent keeps its old value; the next refresh finds the same id and equal
        // deltas, counts the note as our own and updates it there.
        m_editorNoteId = note.id;
        return;
    }
    // Our own saves come back as the content we sent: the editor keeps its caret and history.
    // (The cheap tests first: the text the editor was loaded with may be left in its file, and
    // comparing it with a saved string reads the whole file.)
    const bool ownSave = note.id == m_editorNoteId &&
                         (m_module.draft().isPending() || m_module.draft().contentView(note).fromEditor ||
                          note.content == m_editorContent || m_editor->delta() == editorDeltaOf(note));
    // Here the editor wins over the state. With a draft pending the state is older than what was
    // typed, and loading it would throw the typing away.
    if (ownSave) {
        // Remembering the saved content lets the next refresh match it directly, without building
        // and comparing the editor's delta.
        m_editorContent = note.content;
        return;
    }
    // A draft still to be taken from the editor is taken before its text is replaced.
    m_module.draft().takeFromSource();
    // Held over both the new context and the load, since the contentEdited handler would otherwise
    // report the loaded text as an edit of m_editorNoteId, which still names the previous note.
    m_loading = true;
    m_editor->setNoteContext(m_shell.workspaceState().storage.path, note.id);
    std::shared_ptr<const RichTextDelta> delta = m_module.draft().sharedEditorDelta(note);
    // The document made ahead is looked up by the delta, so this must come before the delta is
    // moved into the editor. Without one the pointer is null and the editor gets the delta alone.
    std::unique_ptr<QTextDocument> filled = m_module.draft().takeDocumentAhead(*delta);
    m_editor->loadNormalDelta(std::move(delta), std::move(filled));
    m_loading = false;
    // Set last: from here on, edits are reported under the new note's id.
    m_editorNoteId = note.id;
    m_editorContent = note.content;
}

void NotesPage::addContent(const QString& kind) {
    // The menu button may still be enabled from the last refresh, so the condition is tested again
    // when an entry is chosen.
    if (m_editorNoteId.isEmpty() || m_editor->isReadOnly()) {
        return;
    }
    static const QHash<QString, NoteBlockDialogKind> kDialogs = {
        {QStringLiteral("image"), NoteBlockDialogKind::image},   {QStringLiteral("file"), NoteBlockDialogKind::file},
        {QStringLiteral("audio"), NoteBlockDialogKind::audio},   {QStringLiteral("video"), NoteBlockDialogKind::video},
        {QStringLiteral("link_card"), NoteBlockDialogKind::linkCard},
    };
    // A copy, because the dialog may answer later, when m_editorNoteId can name another note;
    // appendBlock compares the two and then drops the block.
    const QString noteId = m_editorNoteId;
    if (const auto dialog = kDialogs.constFind(kind); dialog != kDialogs.constEnd()) {
        showNoteBlockDialog(this, *dialog, [page = QPointer<NotesPage>(this), noteId](NoteBlockPtr block) {
            // Nothing is added when the page was destroyed meanwhile or the dialog came back
            // without a block.
            if (page && block) {
                page->appendBlock(noteId, *block);
            }
        });
        return;
    }
    // A kind for which no block can be made gives null and is ignored.
    if (const NoteBlockPtr block = newNoteBlockForKind(kind)) {
        appendBlock(noteId, *block);
    }
}

// Builds the longer note as a document and puts it back into the editor whole, then reports it as
// an edit. The parsed view and the editor's current delta together give the base, so typing not
// yet saved is kept.
void NotesPage::appendBlock(const QString& noteId, const NoteBlock& block) {
    // The note may have been left, renamed or trashed while a dialog was open.
    const NoteEntry* note = findLive(m_shell.workspaceState(), noteId);
    if (!note || noteId != m_editorNoteId || m_editor->isReadOnly()) {
        return;
    }
    // What the editor holds is the newest draft of the note.
    const NoteDocument base =
        noteDocumentFromEditorDelta(m_module.draft().contentView(*note).document, m_editor->delta());
    const RichTextDelta next = documentEditorDelta(noteDocumentWithAppendedBlock(base, block));
    // Read before setDelta, which replaces the content the caret stands in.
    const auto [anchor, position] = m_editor->deltaSelection();
    // Mutes the contentEdited handler during the replacement; the change is reported once, by
    // noteEdited at the end.
    m_loading = true;
    m_editor->setDelta(next);
    m_loading = false;
    // The caret stays where it was, within the longer text.
    const int last = std::max(m_editor->deltaLength() - 1, 0);
    m_editor->setDeltaSelection(std::clamp(anchor, 0, last), std::clamp(position, 0, last));
    m_editor->setFocus(Qt::OtherFocusReason);
    // Passes the delta itself rather than a source, so the draft holds the appended block from
    // this moment.
    m_module.draft().noteEdited(noteId, m_editor->delta());
}

void NotesPage::showFileHeader(const NoteEntry& note, QStringList tags, bool inTrash, const QString& problem) {
    // The open and reveal buttons act on this id, so it changes together with the name in the
    // header.
    m_fileNoteId = note.id;
    tags.removeAll(QString());  // a file without extension has no extension label
    m_fileName->setText(note.fileName);
    m_fileName->setToolTip(note.fileName);
    const QStringList current = fileTags();
    // Refreshes often bring the same tags; the labels are then left in place instead of being
    // deleted and made again.
    if (current != tags) {
        for (QLabel* tag : m_fileTags->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
            delete tag;
        }
        QLayout* row = m_fileTags->layout();
        // takeAt gives up ownership of the layout item, so each one is deleted here. The loop
        // leaves the layout empty for the new tags.
        while (QLayoutItem* item = row->takeAt(0)) {
            delete item;
        }
        for (const QString& text : tags) {
            row->addWidget(new MiniTag(text, false, m_fileTags));
        }
    }
    // A trashed file stays where the trash keeps it; opening it from there is still useful.
    const QString notice = inTrash ? QStringLiteral("这个文件在垃圾桶中，恢复后才能编辑。") : problem;
    // The trash notice goes before a read problem, and with neither the label takes no room.
    m_fileNotice->setVisible(!notice.isEmpty());
    m_fileNotice->setText(notice);
}

void NotesPage::showTextFile(const NoteEntry& note, bool inTrash) {
    const WorkspaceState& state = m_shell.workspaceState();
    // One read of a file left on disk; what cannot be read whole is shown, never written.
    QString error;
    bool undecodable = false;
    // The result serves the counts, the comparison and the field alike, so all of them speak of
    // the same content even if the file changes meanwhile.
    const std::optional<QString> read = note.content.read(&error, &undecodable);
    // After a failed read the field is filled from an empty text; the problem found below makes it
    // read-only, so that emptiness is not written over the file.
    const QString content = read.value_or(QString());
    // The file is looked for on disk only when the read failed, which tells a missing file from an
    // unreadable one.
    const QString problem =
        noteReadProblem(read, error, undecodable,
                        !read && !StorageFs::stampOf(PathUtils::join(state.storage.path, note.id)).exists);
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    showFileHeader(note,
                   {QStringLiteral("外部文本文件"), note.extension,
                    QStringLiteral("目录 ") + (inTrash ? QStringLiteral("垃圾桶") : folderPathLabel(snapshot, note.folderId)),
                    QStringLiteral("更新于 ") + note.updatedAt, QStringLiteral("%1 字").arg(noteWordCount(content)),
                    QStringLiteral("%1 行").arg(noteLineCount(content))},
                   inTrash, problem);
    // Decided before the text is set, and again on each refresh: a file that could not be read
    // becomes editable once it can.
    m_text->setReadOnly(inTrash || !problem.isEmpty());
    // A field being typed in is never overwritten from the state.
    // The field shows every line break as "\n"; the file keeps its own (the storage sees to it).
    if (note.id != m_textNoteId || (!m_text->hasFocus() && textFieldText(m_text) != textFieldShape(content))) {
        // setPlainText raises textChanged, which without the flag would write the loaded text
        // straight back under the id in m_textNoteId, possibly that of the file shown before.
        m_loading = true;
        m_text->setPlainText(content);
        m_text->moveCursor(QTextCursor::End);
        m_loading = false;
        // Changed after the text, so that id and content in the field belong together whenever the
        // user can type.
        m_textNoteId = note.id;
    }
    m_fileBody->setCurrentWidget(m_text);
    m_stack->setCurrentWidget(m_filePage);
}

void NotesPage::showBinaryFile(const NoteEntry& note, bool inTrash) {
    const WorkspaceState& state = m_shell.workspaceState();
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    showFileHeader(note,
                   {QStringLiteral("外部文件"), note.extension,
                    QStringLiteral("目录 ") + (inTrash ? QStringLiteral("垃圾桶") : folderPathLabel(snapshot, note.folderId)),
                    QStringLiteral("更新于 ") + note.updatedAt},
                   inTrash);
    // Forgets the text file, so coming back to it loads the field again even when its id is the
    // same as before.
    m_textNoteId.clear();
    const bool image = isNotesImageExtension(note.extension);
    m_fileSentence->setText(image ? QStringLiteral("这是 notes 目录中的外部图片文件，当前版本支持预览，但不会修改原文件内容。")
                                  : QStringLiteral("这个文件会按原样保留在 notes 目录树中，当前版本不直接在应用内编辑该二进制文件。"));
    m_filePath->setText(note.relativePath);
    showImagePreview(note);
    m_fileBody->setCurrentWidget(m_binaryBox);
    m_stack->setCurrentWidget(m_filePage);
}

void NotesPage::showImagePreview(const NoteEntry& note) {
    const QString path = PathUtils::join(m_shell.workspaceState().storage.path, note.id);
    const QFileInfo info(path);
    // A missing image is treated like any other file and gets the icon; its key then changes as
    // soon as the file is back.
    const bool image = isNotesImageExtension(note.extension) && info.isFile();
    // Refreshes come often; the image is read again only when the file changed.
    const QString key = image ? path + QLatin1Char('|') + QString::number(info.lastModified().toMSecsSinceEpoch()) +
                                    QLatin1Char('|') + QString::number(info.size())
                              : QStringLiteral("icon");
    // The key joins path, time of change and size, so an image rewritten with another size is read
    // again even if its time is unchanged. Other files share the key "icon", and moving between
    // them draws nothing anew.
    if (key == m_previewKey) {
        return;
    }
    // Stored before the image is read, so a broken image is tried once and then left until its
    // file changes.
    m_previewKey = key;
    const QPixmap preview = image ? previewPixmap(path, devicePixelRatioF()) : QPixmap();
    if (!preview.isNull()) {
        m_filePreview->setPixmap(preview);
        // Records which of the two is showing, as the label's pixmap alone does not tell.
        m_filePreview->setProperty("previewKind", QStringLiteral("image"));
        return;
    }
    // Not an image, gone from disk, or unreadable: the file icon stands in.
    m_filePreview->setPixmap(materialIconPixmap(QStringLiteral("insert_drive_file"), kFileIconSize,
                                                QColor(themecolor::kNotesTreeEntryIcon), devicePixelRatioF()));
    m_filePreview->setProperty("previewKind", QStringLiteral("icon"));
}

void NotesPage::openFileInSystem(bool reveal) {
    const WorkspaceState& state = m_shell.workspaceState();
    // The file page shows live and trashed files, so both lists are searched. An id in neither,
    // such as one deleted for good since the last refresh, does nothing.
    const NoteEntry* note = findIn(state.notes, m_fileNoteId);
    if (!note) {
        note = findIn(state.trashNotes, m_fileNoteId);
    }
    if (!note) {
        return;
    }
    const QString path = PathUtils::join(state.storage.path, note->id);
    // The shell reports a failure by throwing; it is turned into a toast here so that it does not
    // leave the click handler.
    try {
        reveal ? m_shell.revealPathInSystem(path) : m_shell.openPathInSystem(path);
    } catch (const std::exception& error) {
        m_shell.showPlanMessage(this, QString::fromUtf8(error.what()));
    }
}

// Serves the folder, the trashed folder and the empty trash with the same widgets: a field left
// empty hides its label. Takes over the row items in the overview.
void NotesPage::showOverview(const Overview& overview) {
    m_overviewLabel->setText(overview.label);
    m_overviewLabel->setVisible(!overview.label.isEmpty());
    m_overviewTitle->setText(overview.title);
    m_overviewTitle->setVisible(!overview.title.isEmpty());
    for (QLabel* tag : m_overviewTags->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
        delete tag;
    }
    QLayout* tagRow = m_overviewTags->layout();
    // The labels are gone by now; what remains in the layout is taken out and deleted before the
    // new tags go in.
    while (QLayoutItem* item = tagRow->takeAt(0)) {
        delete item;
    }
    for (const QString& text : overview.tags) {
        tagRow->addWidget(new MiniTag(text, false, m_overviewTags));
    }
    m_overviewTags->setVisible(!overview.tags.isEmpty());
    m_overviewPath->setText(overview.path);
    m_overviewPath->setVisible(!overview.path.isEmpty());
    // The line separates the path from the rows, so it is shown together with the path.
    m_overviewDivider->setVisible(!overview.path.isEmpty());
    m_overviewEmpty->setText(overview.empty);
    m_overviewEmpty->setVisible(!overview.empty.isEmpty());
    // The rows are made anew: the keyboard's place stays on its entry.
    const QString currentId = m_overviewRows->currentIndex().data(Qt::UserRole + 1).toString();
    // Deletes the old items, and with them the current index; the id of the current row therefore
    // has to be read before this.
    m_overviewModel->clear();
    for (QStandardItem* row : overview.rows) {
        // From here on the model owns the item and deletes it at the next clear().
        m_overviewModel->appendRow(row);
        // The entry is found by id, not by row number, so the keyboard's place follows it when the
        // sort order changes. If the entry is gone, no row is made current here.
        if (!currentId.isEmpty() && row->data(Qt::UserRole + 1).toString() == currentId) {
            m_overviewRows->setCurrentIndex(row->index());
        }
    }
    const bool rows = !overview.rows.isEmpty();
    m_overviewRows->setVisible(rows);
    // Exactly one of the list and the empty filler is shown, and that one takes the remaining
    // height.
    m_overviewStretch->setVisible(!rows);
    m_stack->setCurrentWidget(m_overviewPage);
}

}  // namespace vantory
