#include "features/notes/presentation/notes_pane.h"

#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "shell/kit/theme.h"
#include "features/notes/presentation/notes_palette.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/presentation/notes_module.h"
#include "features/notes/presentation/editor/note_editor_clipboard.h"
#include "features/notes/presentation/notes_prompts.h"
#include "features/notes/presentation/notes_tree_delegate.h"
#include "features/notes/presentation/notes_tree_model.h"
#include "features/notes/actions/workspace_controller_notes.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QToolTip>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <optional>
#include <utility>

namespace vantory {

namespace {

enum TrashRole { TrashIdRole = Qt::UserRole + 1, TrashIsFolderRole, TrashKindRole, TrashWhenRole, TrashSelectedRole };

constexpr int kCentreAnimationMs = 120;
constexpr int kResultIconSize = 18;

QToolButton* iconButton(const QString& objectName, const QString& icon, const QString& tip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(materialIcon(icon, QColor(themecolor::kIcon)));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

QFont boldFont(QFont font) {
    font.setBold(true);
    return font;
}

// Draws pieces of text one after another on one line, marked ones bold on the highlight colour,
// cutting with an ellipsis at the right edge.
void drawPieces(QPainter& painter, const QRect& rect, const QList<HighlightPiece>& pieces, const QFont& font,
                bool boldAll) {
    int x = rect.left();
    for (const HighlightPiece& piece : pieces) {
        const QFont f = boldAll || piece.marked ? boldFont(font) : font;
        const QFontMetrics metrics(f);
        const int room = rect.right() + 1 - x;
        if (room <= 0) {
            break;
        }
        // A piece that fits is drawn whole: its width, unrounded, is what the cut compares with
        // the room, so it is measured once instead of cut and measured again.
        const qreal whole = piece.text.contains(QChar(0x9c)) ? qreal(room) + 1 : QFontMetricsF(f).horizontalAdvance(piece.text);
        const QString shown = whole <= room ? piece.text : metrics.elidedText(piece.text, Qt::ElideRight, room);
        const int width = whole <= room ? qRound(whole) : metrics.horizontalAdvance(shown);
        if (piece.marked) {
            painter.fillRect(QRect(x, rect.top(), width, rect.height()), QColor(themecolor::kSearchHighlight));
        }
        painter.setFont(f);
        painter.drawText(QRect(x, rect.top(), width + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, shown);
        x += width;
        if (shown != piece.text) {
            break;
        }
    }
}

// The pieces after the first `offset` characters.
QList<HighlightPiece> piecesFrom(const QList<HighlightPiece>& pieces, qsizetype offset) {
    QList<HighlightPiece> out;
    for (const HighlightPiece& piece : pieces) {
        if (offset >= piece.text.size()) {
            offset -= piece.text.size();
            continue;
        }
        out.append({piece.text.mid(offset), piece.marked});
        offset = 0;
    }
    return out;
}

// Whether the pieces, each as wide as drawn on its own, take no more than `width` together.
// Stops at the first piece that goes beyond: a snippet is mostly many times wider than a line.
bool piecesFit(const QList<HighlightPiece>& pieces, const QFont& font, int width) {
    const QFontMetrics plain(font);
    const QFontMetrics bold(boldFont(font));
    int total = 0;
    for (const HighlightPiece& piece : pieces) {
        total += (piece.marked ? bold : plain).horizontalAdvance(piece.text);
        if (total > width) {
            return false;
        }
    }
    return true;
}

// A trash row as a card: the kind's icon (a folder-delete icon for folders), the name in bold
// and "删除于 …" below it, both cut with an ellipsis, and the "更多操作" button at the end.
class TrashDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int kOuter = 2;
    static constexpr int kPadding = themespacing::kControlGap;
    static constexpr int kIcon = 18;
    static constexpr int kMenu = 24;

    // Beside the name line, so that the time below it has the row's whole width.
    static QRect menuRect(const QRect& row) {
        const QRect box = row.adjusted(kOuter, kOuter, -kOuter, -kOuter);
        const QRect inner = box.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        const int line = inner.height() / 2;
        return {box.right() - kPadding - kMenu + 1, inner.top() + (line - kMenu) / 2, kMenu, kMenu};
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        const int line = QFontMetrics(boldFont(option.font)).height() + 2;
        return {option.rect.width(), 2 * line + 2 * (kOuter + kPadding)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        const bool selected = index.data(TrashSelectedRole).toBool();
        const QRect box = option.rect.adjusted(kOuter, kOuter, -kOuter, -kOuter);
        painter->setRenderHint(QPainter::Antialiasing);
        QColor border(selected ? themecolor::kAccent : themecolor::kCardBorder);
        if (selected) {
            border.setAlpha(150);
        }
        painter->setPen(border);
        painter->setBrush(QColor(selected ? themecolor::kSelectedFill : themecolor::kCard));
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const QRect inner = box.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        const int line = inner.height() / 2;
        const QRect icon(inner.left(), inner.top() + (line - kIcon) / 2, kIcon, kIcon);
        if (index.data(TrashIsFolderRole).toBool()) {
            drawIcon(painter, icon, QStringLiteral("folder_delete"), kIcon, themecolor::kNotesTreeFolderIcon, true);
        } else {
            drawEntryKindIcon(painter, icon, NoteEntryKind(index.data(TrashKindRole).toInt()), kIcon, selected);
        }
        // The keyboard's place while the list has the focus.
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(QColor(themecolor::kFocusRing), 1));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(QRectF(box).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
        }
        const QRect menu = menuRect(option.rect);
        drawIcon(painter, menu, QStringLiteral("more_horiz"), 18, themecolor::kNotesTreeFolderIcon, true);
        const int left = icon.right() + 1 + 8;
        const QRect name(left, inner.top(), std::max(0, menu.left() - 6 - left), line);
        painter->setFont(boldFont(option.font));
        painter->setPen(QColor(themecolor::kText));
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, name.width()));
        painter->setFont(option.font);
        painter->setPen(QColor(themecolor::kSecondaryText));
        const QRect when(left, inner.top() + line, std::max(0, inner.right() + 1 - left), line);
        painter->drawText(when, Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(index.data(TrashWhenRole).toString(), Qt::ElideRight, when.width()));
        painter->restore();
    }
};

// A search result row as a card: the kind's icon, then the name in bold, the path label and the
// snippet on up to two lines, each cut with an ellipsis and with the query marked; the
// highlighted row has the selected colours. Headings are plain muted text.
//
// How many lines a snippet takes is known only once it is made and measured, which costs far
// more than the rest of the row: the list asks every row's height on each keystroke, so only
// rows near the view are measured (the first screens, and those around the scrolled-to place,
// measured as the list scrolls), and a note further away counts as two snippet lines until then.
class SearchResultDelegate : public QStyledItemDelegate {
public:
    explicit SearchResultDelegate(QListView* view) : QStyledItemDelegate(view), m_view(view) {
        connect(view->model(), &QAbstractItemModel::modelReset, this, [this] {
            m_lines.clear();
            m_nearFrom = m_nearTo = 0;
        });
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { measureNearView(); });
    }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const int line = lineHeight(option.font);
        if (index.data(ResultIndexRole).toInt() < 0) {
            return {textWidth(), line + 8};
        }
        const int lines = 2 + knownSnippetLines(index, option.font).value_or(kUnmeasuredLines);
        return {textWidth(), lines * line + 2 * (kOuter + kPadding)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        const QRect box = option.rect.adjusted(kOuter, kOuter, -kOuter, -kOuter);
        const int line = lineHeight(option.font);
        if (index.data(ResultIndexRole).toInt() < 0) {
            painter->setPen(QColor(themecolor::kMutedText));
            painter->drawText(box.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              index.data(Qt::DisplayRole).toString());
            painter->restore();
            return;
        }
        const bool selected = index.data(ResultSelectedRole).toBool();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor border(selected ? themecolor::kAccent : themecolor::kCardBorder);
        if (selected) {
            border.setAlpha(150);  // a light blue edge, not the accent's full strength
        }
        painter->setPen(border);
        painter->setBrush(QColor(selected ? themecolor::kSelectedFill : themecolor::kCard));
        painter->drawRoundedRect(QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter->setRenderHint(QPainter::Antialiasing, false);

        const QString query = index.data(ResultQueryRole).toString();
        const QRect inner = box.adjusted(kPadding, kPadding, -kPadding, -kPadding);
        const QPixmap& icon = index.data(ResultIsFolderRole).toBool() ? folderIcon() : noteIcon();
        painter->drawPixmap(inner.left(), inner.top() + (line - kResultIconSize) / 2, icon);
        const int left = inner.left() + kResultIconSize + kIconGap;
        const int width = std::min(inner.right() + 1 - left, textWidth() - 2 * (kOuter + kPadding) - kResultIconSize - kIconGap);
        QColor name(themecolor::kText);
        if (!selected) {
            name.setAlpha(215);
        }
        painter->setPen(name);
        drawPieces(*painter, QRect(left, inner.top(), width, line),
                   highlightedPieces(index.data(Qt::DisplayRole).toString(), query), option.font, true);
        painter->setPen(QColor(themecolor::kSecondaryText));
        drawPieces(*painter, QRect(left, inner.top() + line, width, line),
                   highlightedPieces(index.data(ResultPathRole).toString(), query), option.font, false);
        const QString snippet = index.data(ResultSnippetRole).toString();
        // A snippet made anew since the row was laid out never draws beyond the row.
        const int room = inner.height() / line - 2;
        if (!snippet.isEmpty() && room > 0) {
            const QList<HighlightPiece> pieces = highlightedPieces(snippet, query);
            const QRect first(left, inner.top() + 2 * line, width, line);
            if (std::min(measuredSnippetLines(index, option.font), room) < 2) {
                drawPieces(*painter, first, pieces, option.font, false);
            } else {
                const qsizetype shown = drawFirstLine(*painter, first, snippet, pieces, option.font);
                drawPieces(*painter, first.translated(0, line), piecesFrom(pieces, shown), option.font, false);
            }
        }
        painter->restore();
    }

    // Paints the sample's rows off screen while no results are listed, so that the first
    // keystroke's results find their fonts, shapes, glyphs and icons made; what the sample
    // measured is forgotten.
    void paintSample(const QAbstractItemModel& sample) {
        QStyleOptionViewItem option;
        option.initFrom(m_view);
        option.font = m_view->font();
        const qreal ratio = m_view->devicePixelRatioF();
        for (int row = 0; row < sample.rowCount(); ++row) {
            const QModelIndex index = sample.index(row, 0);
            const QSize size = sizeHint(option, index);
            option.rect = QRect(0, 0, std::max(size.width(), 240), size.height());
            QImage image(option.rect.size() * ratio, QImage::Format_RGB32);
            image.setDevicePixelRatio(ratio);
            QPainter painter(&image);
            paint(&painter, option, index);
        }
        // What a query marks is drawn bold wherever it occurs: the letters and digits queries are
        // mostly typed with, in both weights, and the ellipsis that starts a cut snippet.
        const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\u2026");
        const QFont bold = boldFont(option.font);
        const int line = QFontMetrics(bold).height();
        QImage image(QSize(QFontMetrics(bold).horizontalAdvance(letters) + 1, 2 * line) * ratio, QImage::Format_RGB32);
        image.setDevicePixelRatio(ratio);
        QPainter painter(&image);
        painter.setFont(option.font);
        painter.drawText(QPointF(0, QFontMetrics(option.font).ascent()), letters);
        painter.setFont(bold);
        painter.drawText(QPointF(0, line + QFontMetrics(bold).ascent()), letters);
        m_lines.clear();
    }

    // Before the view is scrolled to show `row`: measures the rows the scroll passes or stops
    // near above it, and the row itself, so that where the row ends up is where it was aimed.
    void measureTowards(int row) {
        if (m_measuring || !m_view->model() || row < 0 || row >= m_view->model()->rowCount()) {
            return;
        }
        const QModelIndex top = m_view->indexAt(QPoint(1, 0));
        if (!top.isValid()) {
            return;
        }
        const int screen = rowsPerScreen(lineHeight(m_view->font()));
        measureRows(std::max(0, std::min(top.row(), row) - 2 * screen), row + 1, top.row());
    }

private:
    static constexpr int kOuter = 2;    // gap around each card
    static constexpr int kPadding = themespacing::kControlGap;  // inside the card
    static constexpr int kIconGap = themespacing::kControlGap;
    // What a note row not measured yet counts: most snippets wrap.
    static constexpr int kUnmeasuredLines = 2;

    // Kept for the last font asked: every row of a layout asks with the same one.
    int lineHeight(const QFont& font) const {
        if (!m_lineHeight || font != m_lineFont) {
            m_lineFont = font;
            m_lineHeight = QFontMetrics(boldFont(font)).height() + 2;
            m_lines.clear();
        }
        return *m_lineHeight;
    }

    // The width rows are laid out for: the view's, less a scroll bar whether or not one shows,
    // so heights stay the same when the bar comes and goes.
    int textWidth() const {
        // Kept while the view's size and frame stay the same: every row of a layout asks.
        const std::pair<QSize, int> key{m_view->size(), m_view->frameWidth()};
        if (key != m_textWidthKey) {
            m_textWidthKey = key;
            const int width = m_view->maximumViewportSize().width() - m_view->verticalScrollBar()->sizeHint().width();
            if (width != m_textWidth) {
                m_textWidth = width;
                m_lines.clear();
            }
        }
        return m_textWidth;
    }

    // How many rows the view can show at most: every row as low as a row gets (a folder's), and
    // the two headings besides. As many rows from the top are measured before the first layout,
    // the rest as they come near; a view made taller is laid out again and measures what it shows.
    int rowsPerScreen(int line) const { return m_view->viewport()->height() / (2 * line + 2 * (kOuter + kPadding)) + 3; }

    bool isNear(int row, int line) const {
        return row < rowsPerScreen(line) || (row >= m_nearFrom && row < m_nearTo);
    }

    // The snippet lines of a result row as far as they are known: measured when the row is near
    // the view (and kept until the results, the width or the font change), none before.
    std::optional<int> knownSnippetLines(const QModelIndex& index, const QFont& font) const {
        textWidth();
        const int line = lineHeight(font);
        if (const auto it = m_lines.constFind(index.row()); it != m_lines.constEnd()) {
            return *it;
        }
        if (index.data(ResultIsFolderRole).toBool()) {
            return 0;
        }
        if (!isNear(index.row(), line)) {
            return std::nullopt;
        }
        return measuredSnippetLines(index, font);
    }
    int measuredSnippetLines(const QModelIndex& index, const QFont& font) const {
        textWidth();
        lineHeight(font);
        auto it = m_lines.constFind(index.row());
        if (it == m_lines.constEnd()) {
            it = m_lines.insert(index.row(), snippetLines(index, font));
        }
        return *it;
    }

    // Measures the rows around the view (a screen above and below it) that are not yet, and lays
    // the list out again when one is not as tall as it was counted; rows above the view that
    // change move the scroll position with them, so what is on screen stays where it was.
    void measureNearView() {
        if (m_measuring || !m_view->model() || m_view->model()->rowCount() == 0) {
            return;
        }
        const QModelIndex top = m_view->indexAt(QPoint(1, 0));
        if (!top.isValid()) {
            return;
        }
        const int rows = m_view->model()->rowCount();
        const QModelIndex bottom = m_view->indexAt(QPoint(1, m_view->viewport()->height() - 1));
        const int first = top.row();
        const int last = bottom.isValid() ? bottom.row() : rows - 1;
        const int span = last - first + 1;
        m_nearFrom = std::max(0, first - span);
        m_nearTo = std::min(rows, last + 1 + span);
        measureRows(m_nearFrom, m_nearTo, first);
    }

    // Measures the note rows in [from, to) not measured yet, and lays the list out again when
    // one is not as tall as it was counted, keeping row `first` where it is on screen.
    void measureRows(int from, int to, int first) {
        QAbstractItemModel* model = m_view->model();
        const QFont font = m_view->font();
        const int line = lineHeight(font);
        bool changed = false;
        int shiftAbove = 0;
        for (int row = from; row < to; ++row) {
            const QModelIndex index = model->index(row, 0);
            if (m_lines.contains(row) || index.data(ResultIndexRole).toInt() < 0 ||
                index.data(ResultIsFolderRole).toBool()) {
                continue;
            }
            const int lines = measuredSnippetLines(index, font);
            if (lines != kUnmeasuredLines) {
                changed = true;
                if (row < first) {
                    shiftAbove += (lines - kUnmeasuredLines) * line;
                }
            }
        }
        if (!changed) {
            return;
        }
        m_measuring = true;
        QScrollBar* bar = m_view->verticalScrollBar();
        const int value = bar->value();
        m_view->doItemsLayout();
        bar->setValue(value + shiftAbove);
        m_measuring = false;
    }
    int snippetTextWidth() const { return textWidth() - 2 * (kOuter + kPadding) - kResultIconSize - kIconGap; }

    // 0 without a snippet, 1 when it fits on one line, else 2 (the second cut with an ellipsis).
    int snippetLines(const QModelIndex& index, const QFont& font) const {
        const QString snippet = index.data(ResultSnippetRole).toString();
        if (snippet.isEmpty()) {
            return 0;
        }
        const QList<HighlightPiece> pieces = highlightedPieces(snippet, index.data(ResultQueryRole).toString());
        return piecesFit(pieces, font, snippetTextWidth()) ? 1 : 2;
    }

    // Lays out as much of the text as fits on the first line, breaking between words where it
    // can, draws it with the marks, and answers how many characters it took.
    static qsizetype drawFirstLine(QPainter& painter, const QRect& rect, const QString& text,
                                   const QList<HighlightPiece>& pieces, const QFont& font) {
        QTextLayout layout(text, font);
        QTextOption wrap;
        wrap.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(wrap);
        QList<QTextLayout::FormatRange> marks;
        int at = 0;
        for (const HighlightPiece& piece : pieces) {
            if (piece.marked) {
                QTextCharFormat format;
                format.setFontWeight(QFont::Bold);
                format.setBackground(QColor(themecolor::kSearchHighlight));
                marks.append({at, int(piece.text.size()), format});
            }
            at += int(piece.text.size());
        }
        layout.setFormats(marks);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(rect.width());
        first.setPosition(QPointF(0, 0));
        layout.endLayout();
        layout.draw(&painter, QPointF(rect.left(), rect.top() + (rect.height() - first.height()) / 2));
        return first.textLength();
    }

    const QPixmap& folderIcon() const {
        if (m_folderIcon.isNull()) {
            m_folderIcon = materialIconPixmap(QStringLiteral("folder"), kResultIconSize, QColor(themecolor::kIcon),
                                              m_view->devicePixelRatioF());
        }
        return m_folderIcon;
    }
    const QPixmap& noteIcon() const {
        if (m_noteIcon.isNull()) {
            m_noteIcon = materialIconPixmap(QStringLiteral("description"), kResultIconSize, QColor(themecolor::kIcon),
                                            m_view->devicePixelRatioF());
        }
        return m_noteIcon;
    }

    QListView* m_view;
    mutable QHash<int, int> m_lines;  // snippet lines by row, for the rows measured
    int m_nearFrom = 0;               // rows [from, to) are near the view
    int m_nearTo = 0;
    bool m_measuring = false;
    mutable QFont m_lineFont;
    mutable std::optional<int> m_lineHeight;
    mutable std::pair<QSize, int> m_textWidthKey{QSize(-1, -1), -1};
    mutable int m_textWidth = 0;
    mutable QPixmap m_folderIcon;
    mutable QPixmap m_noteIcon;
};

// The results list, whose scroll bar comes or goes in the layout of the rows that need it. Left
// to the toolkit, the bar is shown or hidden an event after the layout, and the list is then
// painted a second time at its new width. Every row leaves room for the bar, so its coming and
// going changes no row's height.
class SearchResultsView : public QListView {
public:
    using QListView::QListView;

    // Lays the rows out now if a layout is due, with the scroll bar they need.
    void settleLayout() {
        executeDelayedItemsLayout();
        placeScrollBar();
    }

protected:
    void updateGeometries() override {
        QListView::updateGeometries();
        placeScrollBar();
    }

private:
    // Shown when the rows are taller than the list: the range was just set from their heights.
    void placeScrollBar() {
        const Qt::ScrollBarPolicy wanted =
            verticalScrollBar()->maximum() > verticalScrollBar()->minimum() ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
        if (verticalScrollBarPolicy() != wanted) {
            setVerticalScrollBarPolicy(wanted);  // places the bar and the viewport at once
        }
    }
};

}  // namespace

// The rows of the results list over the pane's result list: a heading before the folder
// results and one before the note results, then one row per result. Rows are computed on
// demand, so tens of thousands of results cost no items.
class NotesSearchResultsModel : public QAbstractListModel {
public:
    NotesSearchResultsModel(const NotesSearch& search, QObject* parent) : QAbstractListModel(parent), m_search(search) {}

    void setResults(const NotesSearchResults* results, const QString& query, int selection) {
        beginResetModel();
        m_results = results;
        m_query = query;
        m_selection = selection;
        m_folders = int(results->folderCount());
        m_snippets.clear();
        endResetModel();
    }
    // The same results after a change of note text: the snippets are made again when painted.
    void snippetsMayHaveChanged() {
        m_snippets.clear();
        if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1), {ResultSnippetRole});
        }
    }
    // Moves the highlight; only the two rows concerned change.
    void setSelection(int selection) {
        if (selection == m_selection) {
            return;
        }
        const int old = m_selection;
        m_selection = selection;
        for (const int result : {old, selection}) {
            if (m_results && result >= 0 && result < m_results->size()) {
                const QModelIndex row = index(rowOf(result));
                emit dataChanged(row, row, {ResultSelectedRole});
            }
        }
    }
    // The row of a result, counting the headings.
    int rowOf(int resultIndex) const {
        return resultIndex + (m_folders > 0 ? 1 : 0) + (resultIndex >= m_folders ? 1 : 0);
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        if (parent.isValid() || !m_results || m_results->isEmpty()) {
            return 0;
        }
        const int notes = int(m_results->size()) - m_folders;
        return int(m_results->size()) + (m_folders > 0 ? 1 : 0) + (notes > 0 ? 1 : 0);
    }

    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || !m_results || index.row() >= rowCount()) {
            return {};
        }
        int row = index.row();
        if (m_folders > 0) {
            if (row == 0) {
                return headingData(QStringLiteral("目录 (%1)").arg(m_folders), role);
            }
            --row;
        }
        if (row == m_folders) {
            return headingData(QStringLiteral("文件与笔记 (%1)").arg(m_results->size() - m_folders), role);
        }
        const int result = row < m_folders ? row : row - 1;
        switch (role) {
        case Qt::DisplayRole: return m_results->nameAt(result);
        case ResultIndexRole: return result;
        case ResultPathRole: return m_results->pathLabelAt(result);
        case ResultSnippetRole: return snippetOf(result);
        case ResultQueryRole: return m_query;
        case ResultSelectedRole: return result == m_selection;
        case ResultIsFolderRole: return m_results->kindAt(result) == NotesSearchResultKind::folder;
        case Qt::AccessibleDescriptionRole: return notesSearchResultKeyId(m_results->at(result));
        default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.data(ResultIndexRole).toInt() < 0 ? Qt::NoItemFlags : Qt::ItemIsEnabled;
    }

private:
    static QVariant headingData(const QString& text, int role) {
        if (role == Qt::DisplayRole) {
            return text;
        }
        return role == ResultIndexRole ? QVariant(-1) : QVariant();
    }

    QString snippetOf(int result) const {
        if (m_results->kindAt(result) != NotesSearchResultKind::note) {
            return {};
        }
        auto it = m_snippets.constFind(result);
        if (it == m_snippets.constEnd()) {
            it = m_snippets.insert(result, m_search.snippet(m_results->idAt(result), m_query).value_or(QString()));
        }
        return *it;
    }

    const NotesSearch& m_search;
    const NotesSearchResults* m_results = nullptr;
    QString m_query;
    int m_selection = 0;
    int m_folders = 0;
    mutable QHash<int, QString> m_snippets;  // by result index, made on first use
};

QList<HighlightPiece> highlightedPieces(const QString& text, const QString& query) {
    if (query.isEmpty()) {
        return {{text, false}};
    }
    const QString lowerText = text.toLower();
    const QString lowerQuery = query.toLower();
    QList<HighlightPiece> out;
    qsizetype from = 0;
    while (from < text.size()) {
        const qsizetype at = lowerText.indexOf(lowerQuery, from);
        if (at < 0 || at >= text.size()) {
            break;
        }
        if (at > from) {
            out.append({text.mid(from, at - from), false});
        }
        out.append({text.mid(at, lowerQuery.size()), true});
        from = at + lowerQuery.size();
    }
    if (from < text.size()) {
        out.append({text.mid(from), false});
    }
    return out;
}

NotesPane::NotesPane(DesktopShellState& shell, QWidget* parent)
    : QWidget(parent), m_shell(shell), m_module(NotesModule::of(shell)) {
    setObjectName(QStringLiteral("notesPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::kSectionGap, themespacing::kPaneEdge, themespacing::kSectionGap, themespacing::kSectionGap);
    column->setSpacing(themespacing::kControlGap);

    auto* header = new QHBoxLayout;
    header->setSpacing(themespacing::kTextLineGap);
    m_title = new QLabel(QStringLiteral("目录文件树"), this);
    m_title->setObjectName(QStringLiteral("notesPaneTitle"));
    QFont titleFont = themeFont(FontRole::sectionTitle);
    m_title->setFont(titleFont);
    header->addWidget(m_title, 1);
    m_trashToggle = iconButton(QStringLiteral("notesTrashToggle"), QStringLiteral("delete"), QStringLiteral("垃圾桶"), this);
    connect(m_trashToggle, &QToolButton::clicked, this, [this] { m_module.toggleTrash(); });
    header->addWidget(m_trashToggle);
    m_sort = iconButton(QStringLiteral("notesSortButton"), QStringLiteral("sort"), QStringLiteral("排序"), this);
    m_sort->setPopupMode(QToolButton::InstantPopup);
    auto* sortMenu = new QMenu(m_sort);
    sortMenu->setObjectName(QStringLiteral("notesSortMenu"));
    const std::pair<const char16_t*, NotesSortMode> modes[] = {{u"名称升序", NotesSortMode::nameAsc},
                                                               {u"名称降序", NotesSortMode::nameDesc},
                                                               {u"创建时间升序", NotesSortMode::createdAsc},
                                                               {u"创建时间降序", NotesSortMode::createdDesc}};
    for (const auto& [label, mode] : modes) {
        QAction* action = sortMenu->addAction(QString::fromUtf16(label));
        action->setCheckable(true);
        action->setData(int(mode));
        connect(action, &QAction::triggered, this, [this, mode = mode] { m_module.setSortMode(mode); });
    }
    connect(sortMenu, &QMenu::aboutToShow, this, [this, sortMenu] {
        for (QAction* action : sortMenu->actions()) {
            action->setChecked(action->data().toInt() == int(m_module.sortMode()));
        }
    });
    m_sort->setMenu(sortMenu);
    header->addWidget(m_sort);
    m_refresh = iconButton(QStringLiteral("notesRefreshButton"), QStringLiteral("refresh"), QStringLiteral("刷新目录"), this);
    connect(m_refresh, &QToolButton::clicked, this, [this] { m_module.changes().refreshNotesDirectory(); });
    header->addWidget(m_refresh);
    column->addLayout(header);

    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("notesSearchField"));
    m_search->setPlaceholderText(QStringLiteral("搜索目录/文件/正文"));
    addSearchFieldIcons(m_search, QStringLiteral("notesSearchClear"));
    m_search->installEventFilter(this);
    m_shell.bindGlobalSearchField(m_search);
    m_module.setSearchField(m_search);
    column->addWidget(m_search);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("notesPaneBody"));

    m_tree = new QTreeView(m_body);
    m_tree->setObjectName(QStringLiteral("notesTree"));
    m_treeModel = new NotesTreeModel(m_tree);
    m_tree->setModel(m_treeModel);
    m_tree->setHeaderHidden(true);
    m_tree->setIndentation(12);
    m_tree->setUniformRowHeights(true);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->viewport()->setAcceptDrops(true);
    m_tree->viewport()->setMouseTracking(true);
    m_tree->viewport()->installEventFilter(this);
    // A note the pointer stays on for a moment is likely the next one opened: its file is read
    // and parsed on a worker meanwhile, so a big note opens sooner after the click.
    m_prefetch = new QTimer(this);
    m_prefetch->setSingleShot(true);
    m_prefetch->setInterval(60);
    connect(m_prefetch, &QTimer::timeout, this, [this] {
        const QList<NoteEntry>& notes = m_shell.workspaceState().notes;
        const auto it = std::find_if(notes.begin(), notes.end(), [this](const NoteEntry& n) { return n.id == m_prefetchId; });
        if (it != notes.end()) {
            m_module.draft().prefetchContentView(*it);
        }
    });
    NotesTreeDelegate::install(m_tree, m_shell);
    m_tree->installEventFilter(this);
    connect(m_tree, &QTreeView::clicked, this, &NotesPane::activateTreeRow);
    const auto toggled = [this](const QModelIndex& index) {
        if (!m_syncingExpansion) {
            m_shell.workspaceController().notes().toggleFolder(index.data(NotesTreeModel::IdRole).toString());
        }
    };
    // A folder opens and closes by its chevron (or the keys); a double click on its name is two
    // clicks, and the first has opened it already.
    m_tree->setExpandsOnDoubleClick(false);
    connect(m_tree, &QTreeView::expanded, this, toggled);
    connect(m_tree, &QTreeView::collapsed, this, toggled);
    connect(m_tree, &QTreeView::customContextMenuRequested, this,
            [this](const QPoint& pos) { showMenuFor(m_tree->indexAt(pos), m_tree->viewport()->mapToGlobal(pos)); });
    m_body->addWidget(m_tree);

    auto* resultsPage = new QWidget(m_body);
    auto* resultsColumn = new QVBoxLayout(resultsPage);
    resultsColumn->setContentsMargins(0, 0, 0, 0);
    m_noResults = new QLabel(resultsPage);
    m_noResults->setObjectName(QStringLiteral("notesNoResults"));
    m_noResults->setTextFormat(Qt::PlainText);  // it quotes the query as typed
    m_noResults->setAlignment(Qt::AlignCenter);
    m_noResults->setWordWrap(true);
    resultsColumn->addWidget(m_noResults);
    m_results = new SearchResultsView(resultsPage);
    m_results->setObjectName(QStringLiteral("notesSearchResults"));
    m_resultsModel = new NotesSearchResultsModel(m_module.searchKeeper().search(), m_results);
    m_results->setModel(m_resultsModel);
    m_results->setItemDelegate(new SearchResultDelegate(m_results));
    m_results->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_results->setSelectionMode(QAbstractItemView::NoSelection);
    m_results->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_results->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_results->setResizeMode(QListView::Adjust);
    connect(m_results, &QListView::clicked, this,
            [this](const QModelIndex& index) { openResult(index.data(ResultIndexRole).toInt()); });
    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setDuration(kCentreAnimationMs);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { m_results->verticalScrollBar()->setValue(value.toInt()); });
    resultsColumn->addWidget(m_results, 1);
    m_body->addWidget(resultsPage);

    m_trashPage = new QWidget(m_body);
    auto* trashColumn = new QVBoxLayout(m_trashPage);
    trashColumn->setContentsMargins(0, 0, 0, 0);
    m_trashEmpty = new QLabel(QStringLiteral("垃圾桶为空。"), m_trashPage);
    m_trashEmpty->setObjectName(QStringLiteral("notesTrashEmpty"));
    m_trashEmpty->setAlignment(Qt::AlignCenter);
    setTone(m_trashEmpty, tone::kMuted);
    trashColumn->addWidget(m_trashEmpty, 1);
    m_trash = new QListView(m_trashPage);
    m_trash->setObjectName(QStringLiteral("notesTrashList"));
    m_trashModel = new QStandardItemModel(m_trash);
    m_trash->setModel(m_trashModel);
    m_trash->setItemDelegate(new TrashDelegate(m_trash));
    m_trash->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_trash->setSelectionMode(QAbstractItemView::NoSelection);
    m_trash->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_trash->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A secondary click on a trash row is the row's and does nothing.
    m_trash->setContextMenuPolicy(Qt::PreventContextMenu);
    m_trash->viewport()->installEventFilter(this);
    m_trash->installEventFilter(this);
    connect(m_trash, &QListView::clicked, this, &NotesPane::selectTrashRow);
    trashColumn->addWidget(m_trash, 1);
    m_body->addWidget(m_trashPage);
    column->addWidget(m_body, 1);

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { showMenuFor({}, mapToGlobal(pos)); });
    m_module.setToastContext(this);
}

void NotesPane::refresh(const WorkspaceState& state) {
    m_module.syncTrashSelection(state);
    const bool trash = m_module.showingTrash();
    if (m_headerShowsTrash != trash) {
        m_headerShowsTrash = trash;
        m_title->setText(trash ? QStringLiteral("垃圾桶") : QStringLiteral("目录文件树"));
        m_trashToggle->setIcon(
            materialIcon(trash ? QStringLiteral("folder_open") : QStringLiteral("delete"), QColor(themecolor::kIcon)));
        m_trashToggle->setToolTip(trash ? QStringLiteral("返回目录树") : QStringLiteral("垃圾桶"));
    }
    refreshBody(state);
    m_module.searchKeeper().scheduleWarmUp();
}

void NotesPane::searchTextChanged() {
    // Several changes in one turn (a paste, the field following the shared text) give one
    // refresh of the body.
    if (m_searchRefreshPending) {
        return;
    }
    m_searchRefreshPending = true;
    QTimer::singleShot(0, this, [this] {
        m_searchRefreshPending = false;
        if (!m_module.showingTrash()) {
            refreshBody(m_shell.workspaceState());
        }
    });
}

void NotesPane::searchSelectionChanged() {
    m_resultsModel->setSelection(m_module.searchSelection());
    centreSelectionLater();
}

void NotesPane::refreshBody(const WorkspaceState& state) {
    if (m_module.showingTrash()) {
        rebuildTrash(state);
        m_body->setCurrentWidget(m_trashPage);
        return;
    }
    if (!m_shell.globalSearchText().isEmpty()) {
        rebuildResults(state);
        m_body->setCurrentIndex(1);
        if (m_results->isVisible()) {
            static_cast<SearchResultsView*>(m_results)->settleLayout();
            // Widgets just shown ask for their paint in an event of their own, behind the frame
            // the keystroke already asked for: taken now, the list is painted once, in that frame.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
        }
        return;
    }
    m_scrollAnimation->stop();
    m_resultsQuery.clear();
    m_treeModel->setTree(state.folders, state.notes, m_module.sortMode());
    syncExpansion(state);
    const QModelIndex current = m_treeModel->indexForId(state.activeNoteId.isEmpty() ? state.activeFolderId
                                                                                   : state.activeNoteId);
    m_tree->setCurrentIndex(current);
    // The highlight is drawn from the state, not from the view's current row: a click makes the
    // row current before the state moves, so both rows are repainted when the state does.
    const std::pair<QString, QString> active{state.activeFolderId, state.activeNoteId};
    if (active != m_paintedActive) {
        for (const QString& id : {m_paintedActive.first, m_paintedActive.second, active.first, active.second}) {
            if (const QModelIndex index = m_treeModel->indexForId(id); index.isValid()) {
                m_tree->update(index);
            }
        }
        m_paintedActive = active;
    }
    m_body->setCurrentWidget(m_tree);
}

void NotesPane::syncExpansion(const WorkspaceState& state) {
    m_syncingExpansion = true;
    for (const NoteFolder& folder : state.folders) {
        const QModelIndex index = m_treeModel->indexForId(folder.id);
        if (index.isValid()) {
            m_tree->setExpanded(index, state.openFolders.contains(folder.id));
        }
    }
    m_syncingExpansion = false;
}

void NotesPane::rebuildResults(const WorkspaceState& state) {
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    const QString query = normalizedNotesSearch(m_shell.globalSearchText());
    m_module.searchKeeper().finishPreparation();
    // Snippets are made for the rows the list lays out, not for every result of the keystroke.
    NotesSearchResults results = m_module.searchKeeper().search().results(snapshot, m_shell.globalSearchText());
    const int selection = m_module.searchSelection();
    const bool queryChanged = query != m_resultsQuery;
    m_resultsQuery = query;
    m_noResults->setVisible(results.isEmpty());
    m_results->setVisible(!results.isEmpty());
    if (results.isEmpty()) {
        m_noResults->setText(QStringLiteral("没有匹配“%1”的目录或文件。").arg(m_shell.globalSearchText()));
    }
    // A refresh for another reason (a save, a change elsewhere) with the same rows keeps the
    // list as laid out and scrolled; only a new list is laid out again.
    if (!queryChanged && results == m_searchResults) {
        m_resultsModel->setSelection(selection);
        m_resultsModel->snippetsMayHaveChanged();
        return;
    }
    m_scrollAnimation->stop();
    m_searchResults = std::move(results);
    m_resultsModel->setResults(&m_searchResults, query, selection);
    if (queryChanged) {
        centreSelectionLater();
    }
}

void NotesPane::centreSelectionLater() {
    if (m_centrePending) {
        return;
    }
    m_centrePending = true;
    QTimer::singleShot(0, this, [this] {
        m_centrePending = false;
        centreSelection();
    });
}

void NotesPane::centreSelection() {
    const int selection = m_module.searchSelection();
    if (m_shell.globalSearchText().isEmpty() || selection < 0 || selection >= m_searchResults.size() ||
        !m_results->isVisible()) {
        return;
    }
    const int selectedRow = m_resultsModel->rowOf(selection);
    static_cast<SearchResultDelegate*>(m_results->itemDelegate())->measureTowards(selectedRow);
    // A row not laid out yet has no place; the arrow keys only ever move next to laid-out rows.
    const QRect row = m_results->visualRect(m_resultsModel->index(selectedRow));
    if (!row.isValid()) {
        return;
    }
    QScrollBar* bar = m_results->verticalScrollBar();
    const int target = std::clamp(bar->value() + row.center().y() - m_results->viewport()->height() / 2,
                                  bar->minimum(), bar->maximum());
    m_scrollAnimation->stop();
    if (target == bar->value()) {
        return;
    }
    m_scrollAnimation->setStartValue(bar->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void NotesPane::activateTreeRow(const QModelIndex& index) {
    const QString id = index.data(NotesTreeModel::IdRole).toString();
    if (index.data(NotesTreeModel::IsFolderRole).toBool()) {
        m_module.changes().activateFolder(id);
    } else {
        m_module.changes().activateNote(id);
    }
}

void NotesPane::selectTrashRow(const QModelIndex& index) {
    const QString id = index.data(TrashIdRole).toString();
    if (index.data(TrashIsFolderRole).toBool()) {
        m_module.selectTrashFolder(id);
    } else {
        m_module.selectTrashNote(id);
    }
}

void NotesPane::rebuildTrash(const WorkspaceState& state) {
    // The rows are made anew: the keyboard's place stays on its entry, else goes to the selected one.
    const QString currentId = m_trash->currentIndex().data(TrashIdRole).toString();
    m_trashModel->clear();
    // Folders first, then notes, each newest first.
    for (const NoteFolder& folder : NotesModule::trashFoldersInOrder(state)) {
        auto* item = new QStandardItem(folder.name);
        item->setData(folder.id, TrashIdRole);
        item->setData(true, TrashIsFolderRole);
        item->setData(QStringLiteral("删除于 ") + folder.trashedAt, TrashWhenRole);
        item->setData(folder.id == m_module.selectedTrashFolderId(), TrashSelectedRole);
        m_trashModel->appendRow(item);
    }
    for (const NoteEntry& note : NotesModule::trashNotesInOrder(state)) {
        auto* item = new QStandardItem(noteTitleLabel(note));
        item->setData(note.id, TrashIdRole);
        item->setData(false, TrashIsFolderRole);
        item->setData(int(note.kind), TrashKindRole);
        item->setData(QStringLiteral("删除于 ") + note.trashedAt, TrashWhenRole);
        item->setData(note.id == m_module.selectedTrashNoteId(), TrashSelectedRole);
        m_trashModel->appendRow(item);
    }
    const bool empty = m_trashModel->rowCount() == 0;
    m_trashEmpty->setVisible(empty);
    m_trash->setVisible(!empty);
    QModelIndex current;
    for (int row = 0; row < m_trashModel->rowCount(); ++row) {
        const QModelIndex index = m_trashModel->index(row, 0);
        if (!currentId.isEmpty() && index.data(TrashIdRole).toString() == currentId) {
            current = index;
            break;
        }
        if (!current.isValid() && index.data(TrashSelectedRole).toBool()) {
            current = index;
        }
    }
    m_trash->setCurrentIndex(current);
}

void NotesPane::showTrashMenuOfCurrentRow() {
    const QModelIndex index = m_trash->currentIndex();
    if (!index.isValid() || QApplication::activePopupWidget()) {
        return;
    }
    m_trash->scrollTo(index);
    const QRect button = TrashDelegate::menuRect(m_trash->visualRect(index));
    showTrashMenu(index, m_trash->viewport()->mapToGlobal(button.bottomLeft()));
}

void NotesPane::showTrashMenu(const QModelIndex& index, const QPoint& globalPos) {
    const QString id = index.data(TrashIdRole).toString();
    const bool folder = index.data(TrashIsFolderRole).toBool();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("notesTrashMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<NotesPane> pane(this);
    menu->addAction(QStringLiteral("恢复"), this, [pane, id, folder] {
        if (pane) {
            folder ? pane->m_module.changes().restoreTrashFolder(id) : pane->m_module.changes().restoreTrashNote(id);
        }
    });
    menu->addAction(QStringLiteral("彻底删除"), this, [pane, id, folder] {
        if (pane) {
            folder ? pane->m_module.changes().confirmPermanentlyDeleteTrashFolder(id, pane)
                   : pane->m_module.changes().confirmPermanentlyDeleteTrashNote(id, pane);
        }
    });
    menu->popup(globalPos);
}

void NotesPane::openResult(int index) {
    if (index < 0 || index >= m_searchResults.size()) {
        return;
    }
    const QString id = m_searchResults.idAt(index);  // a copy: the activation refreshes the results
    if (m_searchResults.kindAt(index) == NotesSearchResultKind::folder) {
        m_module.changes().activateFolder(id);
    } else {
        m_module.changes().activateNote(id);
    }
}

void NotesPane::paintSampleResult() {
    if (m_resultsPainted || !m_search->hasFocus() || m_resultsModel->rowCount() > 0) {
        return;
    }
    // The notes first by name: what most queries list first.
    const WorkspaceState& state = m_shell.workspaceState();
    std::vector<std::pair<QString, const NoteEntry*>> byName;
    byName.reserve(size_t(state.notes.size()));
    for (const NoteEntry& note : state.notes) {
        if (note.kind != NoteEntryKind::binaryFile) {
            byName.emplace_back(note.fileName.toLower(), &note);
        }
    }
    if (byName.empty()) {
        return;
    }
    m_resultsPainted = true;
    const size_t shown = std::min<size_t>(byName.size(), kSampleResults);
    std::partial_sort(byName.begin(), byName.begin() + std::ptrdiff_t(shown), byName.end(),
                      [](const auto& a, const auto& b) { return a.first < b.first; });
    m_results->ensurePolished();
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    QStandardItemModel sample;
    auto* heading = new QStandardItem(QStringLiteral("文件与笔记 (%1)").arg(state.notes.size()));
    heading->setData(-1, ResultIndexRole);
    sample.appendRow(heading);
    for (size_t i = 0; i < shown; ++i) {
        const NoteEntry& note = *byName[i].second;
        // The start of the body, as a snippet shows it; a long body's text is not read for this.
        const NoteText& content = note.content;
        const bool shortBody = !content.isInFile() &&
                               (content.utf8Bytes().isNull() ? content.size() : content.utf8Bytes().size()) <= kSampleBodyChars;
        const QString snippet =
            shortBody ? m_module.searchKeeper().search().snippet(note.id, QString()).value_or(note.title) : note.title;
        auto* row = new QStandardItem(note.fileName);
        row->setData(int(i), ResultIndexRole);
        row->setData(folderPathLabel(snapshot, note.folderId), ResultPathRole);
        row->setData(snippet, ResultSnippetRole);
        row->setData(snippet.trimmed().left(1).toLower(), ResultQueryRole);
        row->setData(i == 0, ResultSelectedRole);
        row->setData(false, ResultIsFolderRole);
        sample.appendRow(row);
    }
    static_cast<SearchResultDelegate*>(m_results->itemDelegate())->paintSample(sample);
}

void NotesPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_module.searchKeeper().paneHidden();
}

bool NotesPane::eventFilter(QObject* watched, QEvent* event) {
    if (m_tree && watched == m_tree->viewport() && event->type() == QEvent::Leave) {
        m_prefetchId.clear();
        m_prefetch->stop();
    }
    if (m_tree && watched == m_tree->viewport() && event->type() == QEvent::MouseMove) {
        const QModelIndex index = m_tree->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        const QString id = index.isValid() && !index.data(NotesTreeModel::IsFolderRole).toBool()
                               ? index.data(NotesTreeModel::IdRole).toString()
                               : QString();
        if (id != m_prefetchId) {
            m_prefetchId = id;
            if (id.isEmpty()) {
                m_prefetch->stop();
            } else {
                m_prefetch->start();
            }
        }
    }
    if (watched == m_search && event->type() == QEvent::FocusIn) {
        // The user is about to search: the notes' texts are made while the first key is typed.
        m_module.searchKeeper().scheduleWarmUp();
        if (!m_resultsPainted) {
            QTimer::singleShot(kResultsPaintWarmUpMs, this, &NotesPane::paintSampleResult);
        }
    }
    if (watched == m_search && event->type() == QEvent::FocusOut) {
        m_module.searchKeeper().searchMayRest();
    }
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only while results exist; otherwise the field handles the key. A held arrow moves on as
        // it repeats; a held Enter or Escape acts once.
        const bool arrow = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down;
        if ((key->isAutoRepeat() && !arrow) || m_shell.globalSearchText().isEmpty() || m_searchResults.isEmpty() ||
            m_module.showingTrash()) {
            return QWidget::eventFilter(watched, event);
        }
        const int last = int(m_searchResults.size()) - 1;
        switch (key->key()) {
        case Qt::Key_Down: m_module.setSearchSelection(std::min(m_module.searchSelection() + 1, last)); return true;
        case Qt::Key_Up: m_module.setSearchSelection(std::max(m_module.searchSelection() - 1, 0)); return true;
        case Qt::Key_Return:
        case Qt::Key_Enter: openResult(m_module.searchSelection()); return true;
        case Qt::Key_Escape: m_search->clear(); return true;
        default: break;
        }
    }
    if ((watched == m_tree || watched == m_trash) && event->type() == QEvent::KeyPress) {
        // Keys reach what the mouse does: Enter acts on the current row as a click (once when
        // held), and in the trash the menu key or Shift+F10 opens the row's "更多操作" menu.
        auto* key = static_cast<QKeyEvent*>(event);
        auto* view = static_cast<QAbstractItemView*>(watched);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && view->currentIndex().isValid()) {
            if (!key->isAutoRepeat()) {
                watched == m_tree ? activateTreeRow(view->currentIndex()) : selectTrashRow(view->currentIndex());
            }
            return true;
        }
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (watched == m_trash && ((key->key() == Qt::Key_Menu && modifiers == Qt::NoModifier) ||
                                   (key->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier))) {
            if (!key->isAutoRepeat()) {
                showTrashMenuOfCurrentRow();
            }
            return true;
        }
    }
    // Some platforms send the menu key as a context menu event of the focused list instead.
    if (watched == m_trash && event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
        showTrashMenuOfCurrentRow();
        return true;
    }
    if (m_trash && watched == m_trash->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = m_trash->indexAt(help->pos());
        if (index.isValid() && TrashDelegate::menuRect(m_trash->visualRect(index)).contains(help->pos())) {
            QToolTip::showText(help->globalPos(), QStringLiteral("更多操作"), m_trash->viewport());
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    if (m_trash && watched == m_trash->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The "更多操作" button of a row opens its menu and leaves the selection as it is.
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint point = mouse->position().toPoint();
        const QModelIndex index = m_trash->indexAt(point);
        if (index.isValid() && mouse->button() == Qt::LeftButton &&
            TrashDelegate::menuRect(m_trash->visualRect(index)).contains(point)) {
            showTrashMenu(index, m_trash->viewport()->mapToGlobal(TrashDelegate::menuRect(m_trash->visualRect(index)).bottomLeft()));
            return true;
        }
    }
    if (m_tree && watched == m_tree->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->mimeData()->hasUrls()) {
                drag->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QModelIndex index = m_tree->indexAt(drop->position().toPoint());
            // A folder row takes the files; anywhere else the selected folder does.
            QString folderId = m_shell.workspaceState().activeFolderId;
            if (index.isValid() && index.data(NotesTreeModel::IsFolderRole).toBool()) {
                folderId = index.data(NotesTreeModel::IdRole).toString();
            } else if (index.isValid()) {
                return true;
            }
            dropFilesOnFolder(folderId.isEmpty() ? kNotesRootId : folderId, NoteChanges::clipboardFilePaths(drop->mimeData()));
            drop->acceptProposedAction();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NotesPane::dropFilesOnFolder(const QString& folderId, const QStringList& paths) {
    QStringList trimmed;
    for (const QString& path : paths) {
        if (!path.trimmed().isEmpty()) {
            trimmed.append(path.trimmed());
        }
    }
    m_module.changes().importFilesIntoFolder(folderId, trimmed, this);
}

void NotesPane::pasteClipboardIntoFolder(const std::optional<QString>& folderId) {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    if (!data || data->formats().isEmpty()) {
        m_shell.showPlanMessage(this, QStringLiteral("剪贴板里没有可粘贴的文件。"));
        return;
    }
    const QString target = folderId.value_or(kNotesRootId);
    // Files copied in a file manager come first; folders and names of files that are gone are
    // not files to paste.
    QStringList files;
    for (const QString& path : NoteChanges::clipboardFilePaths(data)) {
        if (!path.trimmed().isEmpty() && QFileInfo(path.trimmed()).isFile()) {
            files.append(path.trimmed());
        }
    }
    if (!files.isEmpty()) {
        m_module.changes().importFilesIntoFolder(target, files, this);
        return;
    }
    // Copied from a page or a document: the first image it shows.
    const QString html = data->hasHtml() ? data->html().trimmed() : QString();
    const std::optional<QString> source = html.isEmpty() ? std::nullopt : firstHtmlImageSource(html);
    const QString unusable = QStringLiteral("当前剪贴板内容无法作为文件粘贴到目录。");
    if (!source) {
        m_shell.showPlanMessage(this, unusable);
        return;
    }
    resolveImageSource(*source, this, [pane = QPointer<NotesPane>(this), target, unusable](const std::optional<QByteArray>& bytes) {
        if (!pane || !pane->isVisible()) {
            return;
        }
        const std::optional<QByteArray> png = bytes && !bytes->isEmpty() ? imageBytesAsPng(*bytes) : std::nullopt;
        if (!png) {
            pane->m_shell.showPlanMessage(pane, unusable);
            return;
        }
        pane->m_module.changes().importClipboardImageIntoFolder(target, *png);
    });
}

void NotesPane::showMenuFor(const QModelIndex& index, const QPoint& globalPos) {
    const WorkspaceState& state = m_shell.workspaceState();
    const QString id = index.data(NotesTreeModel::IdRole).toString();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("notesContextMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (!index.isValid()) {
        menu->addAction(QStringLiteral("新建笔记"), this, [this] { promptCreateNote(m_shell, this, kNotesRootId); });
        menu->addAction(QStringLiteral("新建目录"), this, [this] { promptCreateFolder(m_shell, this, std::nullopt); });
        menu->addAction(QStringLiteral("粘贴文件"), this, [this] { pasteClipboardIntoFolder(std::nullopt); });
    } else if (index.data(NotesTreeModel::IsFolderRole).toBool()) {
        const auto it = std::find_if(state.folders.begin(), state.folders.end(), [&](const NoteFolder& f) { return f.id == id; });
        if (it == state.folders.end()) {
            delete menu;
            return;
        }
        const NoteFolder folder = *it;
        menu->addAction(QStringLiteral("新建笔记"), this, [this, id] { promptCreateNote(m_shell, this, id); });
        menu->addAction(QStringLiteral("新建目录"), this, [this, id] { promptCreateFolder(m_shell, this, id); });
        menu->addAction(QStringLiteral("粘贴文件"), this, [this, id] { pasteClipboardIntoFolder(id); });
        menu->addSeparator();
        menu->addAction(QStringLiteral("重命名"), this, [this, folder] { promptRenameFolder(m_shell, this, folder); });
        menu->addAction(QStringLiteral("删除"), this, [this, folder] { confirmDeleteFolder(m_shell, this, folder); });
    } else {
        const auto it = std::find_if(state.notes.begin(), state.notes.end(), [&](const NoteEntry& n) { return n.id == id; });
        if (it == state.notes.end()) {
            delete menu;
            return;
        }
        const NoteEntry note = *it;
        menu->addAction(QStringLiteral("重命名"), this, [this, note] { promptRenameNote(m_shell, this, note); });
        menu->addAction(QStringLiteral("删除"), this, [this, note] { confirmDeleteNote(m_shell, this, note); });
    }
    menu->popup(globalPos);
}

}  // namespace vantory
