/*
 * Lays out a note's document block by block, with one height held per block so that positions come
 * from sums of heights rather than from laying out the whole text. Blocks before the frontier have
 * been laid out; those past it hold estimates, or measured heights once a measurer working up from
 * the end has met the frontier. documentChanged() keeps the heights in step with edits, idle
 * slices move the frontier on, and drawing, hit tests and block rectangles go through place(),
 * which lays out what they need first. While a note is still being filled in, the lines to come
 * count towards the size by estimate.
 */
#include "features/notes/presentation/editor/note_document_layout.h"

#include "shell/kit/windowing.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextList>

#include <algorithm>
#include <climits>
#include <cmath>

namespace vantory {

namespace {

// A change of at most this many blocks is laid out at once; a bigger one (a load, a paste of a
// long text) from the frontier on, the part asked for first.
constexpr int kImmediateBlocks = 64;
// What a load lays out at once to scale the estimates of the rest by: about a first screen.
constexpr double kCalibrationHeight = 1500;
// Reached before the height limit only if the blocks average less than about 6 px (1500 / 256).
constexpr int kCalibrationBlocks = 256;
// Fewer blocks left than this past the frontier are laid out without measuring them first.
constexpr int kMeasureMinBlocks = 300;

}  // namespace

NoteDocumentLayout::NoteDocumentLayout(QTextDocument* document)
    : QAbstractTextDocumentLayout(document),
      m_idle(new IdleSlices(this, kIdleSliceMs, [this](const QDeadlineTimer& deadline) { return layOutSlice(deadline); })),
      m_measurer(new NoteBlockMeasurer(
          *document, [this](const QTextBlock& block, int number) { return geometryOf(block, number); },
          [this](const QTextBlock& block, int number) {
              // The measurer calls this for a block that has to be laid out here: its height goes
              // straight into the table and the frontier stays where it is.
              m_heights.set(number, layOutBlock(block, number));
          },
          this)) {
    // A zero-length single shot: however many layout steps ask for a size report in one turn of
    // the event loop, one goes out afterwards.
    m_sizeReport.setSingleShot(true);
    m_sizeReport.setInterval(0);
    connect(&m_sizeReport, &QTimer::timeout, this, &NoteDocumentLayout::reportSize);
    connect(m_measurer, &NoteBlockMeasurer::measured, this, &NoteDocumentLayout::adoptMeasured);
}

// Sends the size at once, and only if it differs from the last one sent. A pending timer is
// stopped, as this report covers it, and the new size is stored before the signal so that a slot
// calling back in finds nothing left to report.
void NoteDocumentLayout::reportSize() {
    m_sizeReport.stop();
    const QSizeF size = documentSize();
    if (size != m_reportedSize) {
        m_reportedSize = size;
        emit documentSizeChanged(size);
    }
}

// The measurer is a child object, destroyed by QObject's destructor after this class's members are
// gone. Its callbacks use those members, so it is stopped while they still exist.
NoteDocumentLayout::~NoteDocumentLayout() { stopMeasuring(); }

// The width between the document margins, or 0 if no page width is set or the margins use it up: a
// page 700 wide with margins of 10 leaves 680.
double NoteDocumentLayout::contentWidth() const {
    return m_width > 0 ? std::max(0.0, m_width - 2 * document()->documentMargin()) : 0.0;
}

// The block's own indent and its list's indent add up before scaling: a block indented by 1 in a
// list indented by 1, with an indent width of 40, starts 80 px in.
double NoteDocumentLayout::blockIndent(const QTextBlockFormat& format) const {
    double indent = format.indent();
    if (QTextObject* object = document()->objectForFormat(format)) {
        indent += object->format().toListFormat().indent();
    }
    return indent * document()->indentWidth();
}

// Collects what breaking the block into lines depends on. layOutBlock() and the measurer both take
// it from here, so that a measured height and a laid out one follow the same rules.
NoteLineGeometry NoteDocumentLayout::geometryOf(const QTextBlock& block, int number) const {
    NoteLineGeometry geometry;
    const QTextBlockFormat format = block.blockFormat();
    QTextOption option = document()->defaultTextOption();
    const Qt::LayoutDirection direction = block.textDirection();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    Qt::Alignment alignment = option.alignment();
    // The document's default alignment holds unless the block sets its own; for right-to-left
    // text, visualAlignment() then mirrors an alignment that isn't absolute.
    if (format.hasProperty(QTextFormat::BlockAlignment)) {
        alignment = format.alignment();
    }
    option.setAlignment(QStyle::visualAlignment(direction, alignment));
    const bool wraps = m_width > 0 && !format.nonBreakableLines();
    if (!wraps) {
        option.setWrapMode(QTextOption::ManualWrap);
    }
    geometry.option = option;
    geometry.left = format.leftMargin() + blockIndent(format);
    // A line that must not wrap gets a width no real text reaches, yet small enough to stay in
    // range of the fixed point numbers QTextLayout computes with.
    geometry.lineWidth = wraps ? std::max(0.0, contentWidth() - geometry.left - format.rightMargin()) : double(INT_MAX / 256);
    geometry.topMargin = topMarginOf(format, number);
    geometry.bottomMargin = format.bottomMargin();
    return geometry;
}

// Breaks the block into lines and returns its height, but doesn't store it or set the block's
// position: callers put the height into m_heights, and place() sets the position.
double NoteDocumentLayout::layOutBlock(const QTextBlock& block, int number) const {
    QTextLayout* layout = block.layout();
    const NoteLineGeometry geometry = geometryOf(block, number);
    layout->setTextOption(geometry.option);
    return layOutNoteLines(*layout, geometry);
}

double NoteDocumentLayout::estimateHeight(const QTextBlock& block) const {
    // A block's length counts its separator, which takes no room on a line.
    return estimateHeightOf(std::max(block.length() - 1, 0));
}

double NoteDocumentLayout::estimateHeightOf(int characters) const {
    if (m_estimatedLine <= 0) {
        const QFontMetricsF metrics(document()->defaultFont(), paintDevice());
        m_estimatedLine = std::ceil(metrics.height());
        // Wider than the average Latin letter: notes mix in CJK text.
        m_estimatedCharacter = std::max(1.0, metrics.averageCharWidth() * 1.4);
    }
    const double width = contentWidth();
    const int lines = width > 0 ? std::max(1, int(std::ceil(characters * m_estimatedCharacter / width))) : 1;
    return lines * m_estimatedLine * m_estimateScale;
}

// Lays out the first blocks for real and scales the remaining estimates by how far off theirs
// were: 1200 px laid out against 1000 estimated gives 1.2, so a 40 px estimate further down
// becomes 48. It expects the table as resetAll() leaves it, with the frontier at 0 and estimates
// made at scale 1; estimates already scaled would make the ratio wrong.
void NoteDocumentLayout::calibrateEstimates() {
    m_estimateScale = 1;
    if (m_width <= 0) {
        return;
    }
    double laidOut = 0;
    double estimated = 0;
    double y = 0;
    QTextBlock block = document()->findBlockByNumber(m_frontier);
    for (; block.isValid() && m_frontier < blockCount() && m_frontier < kCalibrationBlocks && y < kCalibrationHeight;
         block = block.next()) {
        const double estimate = m_heights.at(m_frontier);
        const double height = layOutBlock(block, m_frontier);
        m_heights.set(m_frontier, height);
        ++m_frontier;
        y += height;
        // An embed's height says nothing of the text around it.
        if (!block.text().contains(QChar::ObjectReplacementCharacter)) {
            laidOut += height;
            estimated += estimate;
        }
    }
    // Nothing to compare, as with embeds alone, leaves the scale at 1; so does a document that
    // ended within the calibration, since no estimates remain.
    if (laidOut <= 0 || estimated <= 0 || !block.isValid()) {
        return;
    }
    m_estimateScale = laidOut / estimated;
    for (int number = m_frontier; block.isValid() && number < blockCount(); block = block.next(), ++number) {
        m_heights.set(number, estimateHeight(block));
    }
}

double NoteDocumentLayout::topOf(int number) const { return m_heights.topOf(number); }

// Lays out every block from the frontier up to and including this number. The number is cut to the
// last block, so an empty table gives -1 and returns at once.
void NoteDocumentLayout::advanceFrontierTo(int number) const {
    number = std::min(number, blockCount() - 1);
    if (m_frontier > number) {
        return;
    }
    QTextBlock block = document()->findBlockByNumber(m_frontier);
    for (; block.isValid() && m_frontier <= number; block = block.next()) {
        m_heights.set(m_frontier, layOutBlock(block, m_frontier));
        ++m_frontier;
    }
    // Drawing and hit tests come through here, so the size signal waits for the event loop instead
    // of going out in the middle of them.
    reportSizeLater();
}

void NoteDocumentLayout::advanceFrontierToY(double y) const {
    if (m_measuredPastFrontier) {
        return;  // the blocks asked for are laid out one by one
    }
    const double margin = document()->documentMargin();
    QTextBlock block;
    bool moved = false;
    // The top is read again on each pass because laying out a block replaces its estimate: blocks
    // lower than estimated take more passes to reach y, higher ones fewer.
    while (m_frontier < blockCount() && margin + topOf(m_frontier) <= y) {
        if (!block.isValid()) {
            block = document()->findBlockByNumber(m_frontier);
        }
        m_heights.set(m_frontier, layOutBlock(block, m_frontier));
        ++m_frontier;
        block = block.next();
        moved = true;
    }
    if (moved) {
        reportSizeLater();
    }
}

int NoteDocumentLayout::blockAtY(double y) const { return m_heights.blockAt(y - document()->documentMargin()); }

// Gives lines to a block whose height is known but whose text was not laid out here. Having lines
// is the sign that this was done, so code that changes a block has to clear its layout, as
// documentChanged() does.
void NoteDocumentLayout::layOutMeasured(const QTextBlock& block, int number) const {
    if (block.layout()->lineCount() > 0) {
        return;
    }
    const double height = layOutBlock(block, number);
    // Differences of up to a hundredth of a pixel are left alone, so that rounding doesn't move
    // the blocks below or cause a size report.
    if (std::abs(height - m_heights.at(number)) > 0.01) {
        m_heights.set(number, height);
        reportSizeLater();
    }
}

// Makes sure the block has lines and sits in its current place, and returns its origin. Without
// measured heights this first lays out all blocks between the frontier and this one, so that its
// top is exact. With a document margin of 10, blocks above summing to 200 and a top margin of 6,
// the text starts at y 216.
QPointF NoteDocumentLayout::place(const QTextBlock& block, int number) const {
    if (m_measuredPastFrontier && number >= m_frontier) {
        layOutMeasured(block, number);
    } else {
        advanceFrontierTo(number);
    }
    const QPointF position(document()->documentMargin(),
                           document()->documentMargin() + topOf(number) + topMarginOf(block.blockFormat(), number));
    QTextLayout* layout = block.layout();
    // Changes further up shift a block without touching its layout, so the stored position can be
    // out of date and is compared on each call.
    if (layout->position() != position) {
        layout->setPosition(position);
    }
    return position;
}

void NoteDocumentLayout::showHeldSize() { reportSize(); }

void NoteDocumentLayout::reportSizeLater() const {
    if (!m_sizeReport.isActive()) {
        m_sizeReport.start();
    }
}

// One idle step; true ends the slices until something starts them again. Blocks are handed to the
// measurer first, and the frontier is moved on here only when no measuring is under way.
bool NoteDocumentLayout::layOutSlice(const QDeadlineTimer& deadline) {
    if (!m_expectedLines.empty()) {
        return true;  // started again once the last lines are in
    }
    if (isSettled()) {
        stopMeasuring();
        return true;
    }
    if (m_measurer->hasNext()) {
        if (m_measurer->handOver(m_frontier, blockCount(), deadline)) {
            frontierMetMeasures();
        }
        return isSettled();
    }
    if (m_measurer->isMeasuring()) {
        // Everything past the frontier is out being measured: what comes back settles it, and
        // nothing is laid out here meanwhile.
        return true;
    }
    QTextBlock block = document()->findBlockByNumber(m_frontier);
    for (; block.isValid() && m_frontier < blockCount(); block = block.next()) {
        m_heights.set(m_frontier, layOutBlock(block, m_frontier));
        ++m_frontier;
        // The clock is read once every 8 blocks, at frontier 8, 16, 24 and so on, so a slice can
        // run past its deadline by up to 7 blocks.
        if ((m_frontier & 7) == 0 && deadline.hasExpired()) {
            break;
        }
    }
    frontierMetMeasures();
    return isSettled();
}

// Lays out the rest in one go, however long the note is. The size goes out last and directly, so
// that listeners have it when this returns.
void NoteDocumentLayout::finishLayout() {
    advanceFrontierTo(blockCount() - 1);
    stopMeasuring();
    m_idle->stop();
    reportSize();
}

// Ends all work for a document about to be taken apart. The flag makes documentChanged() return
// early, so cutting the blocks away costs no layout, and with the heights cleared draw() finds
// nothing to paint.
void NoteDocumentLayout::retire() {
    m_retired = true;
    m_measuredPastFrontier = false;
    m_expectedLines.clear();
    m_heights.clear();
    m_frontier = 0;
    stopMeasuring();
    m_idle->stop();
    m_sizeReport.stop();
}

// Starts over: every block loses its lines and gets an estimated height. The estimates use the
// current scale, so documentChanged() sets it to 1 beforehand for calibrateEstimates().
void NoteDocumentLayout::resetAll() {
    m_heights.clear();
    m_heights.reserve(document()->blockCount());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        block.clearLayout();
        m_heights.append(estimateHeight(block));
    }
    m_frontier = 0;
    m_measuredPastFrontier = false;
}

// The document settings the heights depend on. documentChanged() skips a whole report on a long
// note when these are unchanged, so any further setting the layout comes to read belongs here too,
// or changing it would have no effect there.
NoteDocumentLayout::Settings NoteDocumentLayout::currentSettings() const {
    const QTextOption option = document()->defaultTextOption();
    return {document()->pageSize().width(), document()->defaultFont(), document()->documentMargin(),
            document()->indentWidth(), option.alignment(), option.wrapMode(), option.flags(),
            option.tabStopDistance(), option.textDirection()};
}

// Brings the heights in line with a change. It is either the next stretch of expected lines, a
// change laid out from scratch (new width, first content, or block counts that don't fit the
// table), or an edit that replaces just the blocks it touched. Here blockCount() still tells the
// number before the change, while the document already has the new one.
void NoteDocumentLayout::documentChanged(int from, int charsRemoved, int charsAdded) {
    if (m_retired) {
        return;
    }
    const double width = document()->pageSize().width();
    const int total = document()->blockCount();
    const int oldTotal = blockCount();
    // A long document reported whole with nothing removed was not edited: its page size, font,
    // margin or options were set. The text control sets the page size again on every resize
    // of the view, even of its height alone; laying out again then would throw away the
    // heights found so far and move the page. (An empty one reports its format changes so.)
    const Settings settings = currentSettings();
    if (from == 0 && charsRemoved == 0 && charsAdded == document()->characterCount() && total == oldTotal &&
        total > kImmediateBlocks && settings == m_settings) {
        return;
    }
    m_settings = settings;
    const QTextBlock first = document()->findBlock(from);
    // The reported count can reach past the last position: with 100 characters all reported from
    // 0, position 100 has no block, so 99 is looked up.
    const QTextBlock last = document()->findBlock(std::min(from + charsAdded, document()->characterCount() - 1));
    const int firstNumber = first.isValid() ? first.blockNumber() : 0;
    const int lastNumber = last.isValid() ? last.blockNumber() : total - 1;
    if (from > 0 && appendExpected(firstNumber, total, oldTotal)) {
        return;
    }
    if (total != oldTotal && from > 0) {
        // Blocks came or went other than at the end while lines were expected; a load, which
        // starts at the top, keeps them.
        m_expectedLines.clear();
    }
    m_expectedHeight.reset();
    const int newCount = lastNumber - firstNumber + 1;
    // How many old blocks the new ones stand for. If block 3 of 10 is split into three, blocks 3
    // to 5 are new, the total is 12 and oldCount is 3 - 2 = 1; merging three blocks into one gives
    // 1 + 2 = 3.
    const int oldCount = newCount - (total - oldTotal);
    const bool whole = width != m_width || oldTotal == 0 || oldCount < 0 || firstNumber + oldCount > oldTotal;
    if (whole) {
        // Makes estimateHeightOf() read the font again, which may be what changed.
        m_estimatedLine = 0;
        m_estimateScale = 1;
    }
    m_width = width;
    double changedTop = 0;
    double changedBottom = 0;
    bool heightsMoved = true;
    if (whole) {
        resetAll();
        calibrateEstimates();
        startMeasuring();
    } else {
        // Block numbers moved: what is out is measured against the old ones.
        bool measureAgain = total != oldTotal && isMeasuring();
        // If measuring starts again below, marking single blocks as changed would be of no use.
        if (!measureAgain) {
            m_measurer->blocksChanged(firstNumber, firstNumber + newCount);
        }
        // Past the frontier, heights measured before stand for the lines: what the change
        // touched is laid out now to keep them so.
        const bool measuredPast = m_measuredPastFrontier || isMeasuring();
        // Heights above the first changed block stay as they are, so this top is right both before
        // and after the change.
        changedTop = document()->documentMargin() + topOf(firstNumber);
        double oldHeight = 0;
        for (int i = firstNumber; i < firstNumber + oldCount; ++i) {
            oldHeight += m_heights.at(i);
        }
        const int oldEnd = firstNumber + oldCount;
        const int shift = newCount - oldCount;
        std::vector<double> fresh;
        fresh.reserve(size_t(newCount));
        QTextBlock block = first;
        for (int i = 0; i < newCount && block.isValid(); ++i, block = block.next()) {
            // The old lines have to go even if the block isn't laid out now: layOutMeasured()
            // would take them for current ones.
            block.clearLayout();
            fresh.push_back(estimateHeight(block));
        }
        // Estimates go in first so that the table has the new number of blocks before heights are
        // set by number.
        m_heights.replace(firstNumber, oldCount, fresh);
        if (newCount <= kImmediateBlocks && (firstNumber < m_frontier || measuredPast)) {
            block = first;
            double newHeight = 0;
            for (int i = firstNumber; i < firstNumber + newCount; ++i, block = block.next()) {
                m_heights.set(i, layOutBlock(block, i));
                newHeight += m_heights.at(i);
            }
            if (firstNumber < m_frontier) {
                // Blocks laid out below the change stay valid and only change number: with the
                // frontier at 50, splitting block 10 into three moves it to 52. If the frontier
                // stood inside the changed blocks, it goes to their end, as they have just been
                // laid out.
                const int exactAfter = m_frontier >= oldEnd ? m_frontier + shift : firstNumber + newCount;
                m_frontier = std::max(exactAfter, firstNumber + newCount);
            }
            heightsMoved = shift != 0 || std::abs(newHeight - oldHeight) > 0.01;
            changedBottom = changedTop + newHeight;
        } else {
            // Too much to lay out now, or past the frontier: a paste of 500 blocks at block 10
            // pulls a frontier of 800 back to 10.
            m_frontier = std::min(m_frontier, firstNumber);
            // Estimated blocks among measured ones: measured again, from the frontier on.
            measureAgain = measureAgain || measuredPast;
        }
        if (measureAgain) {
            m_measuredPastFrontier = false;
            startMeasuring();
        }
    }
    if (!isSettled()) {
        m_idle->start();
    }
    reportSize();
    const QSizeF size = m_reportedSize;
    const double right = std::max(m_width, size.width());
    // Once heights have moved, everything below the change shifts and is painted again; otherwise
    // the band of the changed blocks is enough.
    if (whole || heightsMoved) {
        emit update(QRectF(0, changedTop, std::max(right, 1.0), double(INT_MAX)));
    } else {
        emit update(QRectF(0, changedTop, std::max(right, 1.0), changedBottom - changedTop));
    }
}

// The heights of blocks [from, to) as found now, leaving the table and the frontier alone. A block
// the measurer gives no height for is laid out instead. The result is shorter if the document ends
// before `to`.
std::vector<double> NoteDocumentLayout::measuredHeights(int from, int to) const {
    std::vector<double> out;
    QTextBlock block = document()->findBlockByNumber(from);
    for (int number = from; number < to && block.isValid(); ++number, block = block.next()) {
        const std::optional<double> measured = m_measurer->measureHere(block, number);
        out.push_back(measured ? *measured : layOutBlock(block, number));
    }
    return out;
}

void NoteDocumentLayout::startMeasuring() {
    stopMeasuring();
    // With 1000 blocks and the frontier at 40, 960 are left and measuring starts; with it at 750,
    // the 250 left go to the idle slices alone.
    if (m_expectedLines.empty() && m_width > 0 && blockCount() - m_frontier >= kMeasureMinBlocks) {
        // From the end up, while the frontier comes down from the top: they meet halfway.
        m_measurer->start(blockCount());
    }
}

void NoteDocumentLayout::stopMeasuring() { m_measurer->stop(); }

// Checks whether the frontier, coming down, has reached the lowest block measured from the end.
// From then on place() lays out blocks past the frontier singly, and advanceFrontierToY() has
// nothing to do.
bool NoteDocumentLayout::frontierMetMeasures() {
    if (!m_measurer->isMeasuring() || m_frontier < m_measurer->measuredFrom()) {
        return false;
    }
    // Every height is known: the rest is laid out when asked for, without moving anything.
    stopMeasuring();
    m_measuredPastFrontier = true;
    return true;
}

// Takes in heights from the measurer. The blocks get no lines from this; place() adds them when a
// block is needed.
void NoteDocumentLayout::adoptMeasured(const NoteBlockMeasurer::Heights& measured) {
    for (const auto& [number, height] : measured) {
        if (number < m_frontier || number >= blockCount()) {
            continue;  // laid out since, or gone
        }
        m_heights.set(number, height);
    }
    frontierMetMeasures();
}

// The sum of all held heights, the estimate for lines still to come and the margin above and
// below. The width is the page's, with an unset, negative one counted as 0.
QSizeF NoteDocumentLayout::documentSize() const {
    const double margin = document()->documentMargin();
    return {std::max(m_width, 0.0), topOf(blockCount()) + expectedHeight() + 2 * margin};
}

// Takes the lengths of all the note's lines, including those already in, since expectedHeight()
// counts from the current block number. Measuring stops because coming stretches change the number
// of blocks; an empty list just ends the expecting.
void NoteDocumentLayout::expectLines(std::vector<int> lengths) {
    m_expectedLines = std::move(lengths);
    m_expectedHeight.reset();
    if (!m_expectedLines.empty()) {
        m_measuredPastFrontier = false;
        stopMeasuring();
        reportSize();
    }
}

double NoteDocumentLayout::expectedHeight() const {
    if (m_expectedLines.empty()) {
        return 0;
    }
    if (!m_expectedHeight || m_expectedHeight->first != blockCount()) {
        double height = 0;
        for (size_t i = size_t(blockCount()); i < m_expectedLines.size(); ++i) {
            height += estimateHeightOf(m_expectedLines[i]);
        }
        m_expectedHeight = std::make_pair(blockCount(), height);
    }
    return m_expectedHeight->second;
}

// Takes a change as the next stretch of expected lines and returns true, or returns false to have
// documentChanged() handle it as an edit. The frontier stays put: new blocks are added past it
// with estimated heights.
bool NoteDocumentLayout::appendExpected(int firstNumber, int total, int oldTotal) {
    // Nothing edits the note while lines are expected (the editor fills the rest in first), so
    // a change adding blocks is the next stretch. The blocks before them keep their text;
    // those it touched (the last one, split; the list it continues, renumbered) are laid out
    // again if they were, else estimated as before.
    if (m_expectedLines.empty() || total <= oldTotal || oldTotal == 0 || firstNumber >= oldTotal) {
        return false;
    }
    QTextBlock block = document()->findBlockByNumber(firstNumber);
    for (int number = firstNumber; number < oldTotal && block.isValid(); ++number, block = block.next()) {
        if (number < m_frontier) {
            block.clearLayout();
            m_heights.set(number, layOutBlock(block, number));
        } else {
            m_heights.set(number, estimateHeight(block));
        }
    }
    block = document()->findBlockByNumber(oldTotal - 1);
    m_heights.reserve(total);
    for (block = block.next(); block.isValid(); block = block.next()) {
        m_heights.append(estimateHeight(block));
    }
    m_expectedHeight.reset();
    if (size_t(total) >= m_expectedLines.size()) {
        // The whole note is in: the background layout and the measures start as after a
        // load in one piece.
        m_expectedLines.clear();
        // This has to follow the clearing above, as startMeasuring() does nothing while lines are
        // expected.
        startMeasuring();
        if (!isSettled()) {
            m_idle->start();
        }
    }
    // Only what changed, which is past the view unless the note is short.
    const double top = document()->documentMargin() + topOf(firstNumber);
    const double bottom = document()->documentMargin() + topOf(total);
    emit update(QRectF(0, top, std::max({m_width, m_reportedSize.width(), 1.0}), std::max(bottom - top, 1.0)));
    return true;
}

// Only the root frame has a rectangle here; any other frame gets an empty one.
QRectF NoteDocumentLayout::frameBoundingRect(QTextFrame* frame) const {
    if (frame != document()->rootFrame()) {
        return {};
    }
    return QRectF(QPointF(0, 0), documentSize());
}

// The block's text rectangle in document coordinates. Asking for a block far past the frontier can
// be slow, since place() may first lay out all blocks before it.
QRectF NoteDocumentLayout::blockBoundingRect(const QTextBlock& block) const {
    if (!block.isValid() || block.document() != document()) {
        return {};
    }
    const int number = block.blockNumber();
    // A block can be in the document before documentChanged() has given it a height, and then has
    // no place yet.
    if (number >= blockCount()) {
        return {};
    }
    const QPointF position = place(block, number);
    QRectF rect = block.layout()->boundingRect();
    rect.moveTopLeft(position);
    return rect;
}

// Finds the document position at a point. An exact hit needs the point to be on the text and
// otherwise gives -1; a fuzzy one gives the nearest position in the block found.
int NoteDocumentLayout::hitTest(const QPointF& point, Qt::HitTestAccuracy accuracy) const {
    if (blockCount() == 0) {
        return accuracy == Qt::ExactHit ? -1 : 0;
    }
    advanceFrontierToY(point.y());
    // Looked up after the frontier has moved, since the heights above the point may have changed
    // until then.
    const int number = blockAtY(point.y());
    const QTextBlock block = document()->findBlockByNumber(number);
    const QPointF origin = place(block, number);
    const QTextLayout* layout = block.layout();
    const QPointF local = point - origin;
    const int lines = layout->lineCount();
    if (lines == 0) {
        return accuracy == Qt::ExactHit ? -1 : block.position();
    }
    // The first line whose bottom lies below the point wins, so a point above the text takes the
    // first line and one beneath it keeps the last.
    int index = lines - 1;
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout->lineAt(i);
        if (local.y() < line.y() + line.height()) {
            index = i;
            break;
        }
    }
    const QTextLine line = layout->lineAt(index);
    if (accuracy == Qt::ExactHit) {
        // The natural width ends with the text, so the blank space after a short line is no exact
        // hit.
        const QRectF text(line.x(), line.y(), line.naturalTextWidth(), line.height());
        if (!text.contains(local)) {
            return -1;
        }
    }
    const int offset = line.xToCursor(local.x(), accuracy == Qt::ExactHit ? QTextLine::CursorOnCharacter
                                                                          : QTextLine::CursorBetweenCharacters);
    // The closing separator counts as a character, so the last cursor position is characterCount()
    // - 1.
    return std::clamp(block.position() + offset, 0, std::max(document()->characterCount() - 1, 0));
}

void NoteDocumentLayout::draw(QPainter* painter, const PaintContext& context) {
    if (blockCount() == 0) {
        return;
    }
    // Without a clip the whole document is to be painted, which lays out all of it that has no
    // lines yet.
    const QRectF clip = context.clip.isValid() ? context.clip : QRectF(QPointF(0, 0), documentSize());
    advanceFrontierToY(clip.bottom());
    int number = blockAtY(clip.top());
    for (QTextBlock block = document()->findBlockByNumber(number); block.isValid() && number < blockCount();
         block = block.next(), ++number) {
        // The top is read for each block in turn, because drawing the one before may have
        // corrected its height.
        if (document()->documentMargin() + topOf(number) > clip.bottom()) {
            break;
        }
        drawBlock(painter, context, block, number);
    }
}

void NoteDocumentLayout::drawBlock(QPainter* painter, const PaintContext& context, const QTextBlock& block, int number) const {
    // Everything drawn below relies on the layout's position set here; that is why the layout is
    // drawn at (0, 0), as another offset would be added to it.
    const QPointF origin = place(block, number);
    QTextLayout* layout = block.layout();
    const QTextBlockFormat format = block.blockFormat();
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(origin);
    const QBrush background = format.background();
    if (background.style() != Qt::NoBrush) {
        // The background covers the full content width even behind a short line, and goes further
        // if an unwrapped line is longer.
        painter->fillRect(QRectF(origin.x(), rect.top(), std::max(contentWidth(), rect.width()), rect.height()), background);
    }
    if (block.textList()) {
        drawListMarker(painter, context, block, format, *layout);
    }
    const int position = block.position();
    const int length = block.length();
    QList<QTextLayout::FormatRange> selections;
    for (const Selection& range : context.selections) {
        // Document positions become offsets in the block. For a block at 100 with length 20, a
        // selection from 90 to 110 gives -10 to 10, and one that ends at 100 gives an end of 0 and
        // is left out.
        const int start = range.cursor.selectionStart() - position;
        const int end = range.cursor.selectionEnd() - position;
        if (start < length && end > 0 && end > start) {
            QTextLayout::FormatRange selection;
            selection.start = start;
            selection.length = end - start;
            selection.format = range.format;
            // A cursor without a selection but with the full width property marks the line it is
            // on, as for highlighting the current line.
            selections.append(selection);
        } else if (!range.cursor.hasSelection() && range.format.hasProperty(QTextFormat::FullWidthSelection) &&
                   block.contains(range.cursor.position())) {
            const QTextLine line = layout->lineForTextPosition(range.cursor.position() - position);
            QTextLayout::FormatRange selection;
            selection.start = line.textStart();
            // The block's last line takes in the separator as well: "hello" has block length 6,
            // and its line of 5 characters ends at 5, so 6 are selected.
            selection.length = line.textLength() + (line.textStart() + line.textLength() == length - 1 ? 1 : 0);
            selection.format = range.format;
            selections.append(selection);
        }
    }
    painter->setPen(context.palette.color(QPalette::Text));
    layout->draw(painter, QPointF(0, 0), selections, context.clip.isValid() ? context.clip : QRectF());
    // A cursor position below -1 stands for a place inside text an input method is still
    // composing; -1 means no cursor.
    const bool preedit = context.cursorPosition < -1 && !layout->preeditAreaText().isEmpty();
    if ((context.cursorPosition >= position && context.cursorPosition < position + length) || preedit) {
        bool ok = false;
        int cursorWidth = property("cursorWidth").toInt(&ok);
        if (!ok) {
            cursorWidth = 1;
        }
        // Inside composed text the position counts down from -2: -2 is its start, and -5 is 3
        // characters further in.
        const int at = context.cursorPosition < -1 ? layout->preeditAreaPosition() - (context.cursorPosition + 2)
                                                   : context.cursorPosition - position;
        painter->setPen(context.palette.color(QPalette::Text));
        layout->drawCursor(painter, QPointF(0, 0), at, cursorWidth);
    }
}

// Draws a check box, a number or a bullet to the left of the first line. It needs the block to
// have been placed, since it starts from the layout's position.
void NoteDocumentLayout::drawListMarker(QPainter* painter, const PaintContext& context, const QTextBlock& block,
                                        const QTextBlockFormat& format, const QTextLayout& layout) const {
    if (layout.lineCount() == 0) {
        return;
    }
    const QTextLine first = layout.lineAt(0);
    QTextCharFormat charFormat = block.charFormat();
    // The marker follows the font of the block's first piece of text; an empty block has only its
    // own character format to go by.
    if (block.begin() != block.end()) {
        charFormat = block.begin().fragment().charFormat();
    }
    const QFontMetricsF metrics(charFormat.font(), paintDevice());
    const QPointF origin = layout.position() + first.position();
    const double textLeft = origin.x();
    const double baseline = origin.y() + first.ascent();
    const double gap = metrics.horizontalAdvance(QLatin1Char(' '));
    const QColor color = context.palette.color(QPalette::Text);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    const QTextBlockFormat::MarkerType marker = format.marker();
    // A check mark set on the block comes before the list's style, so such a line gets a box even
    // in a numbered list.
    if (marker == QTextBlockFormat::MarkerType::Checked || marker == QTextBlockFormat::MarkerType::Unchecked) {
        // The box sits in the 28 px left of the text, where a click on it ticks the line.
        const double side = std::min(std::round(metrics.ascent() * 0.9), 16.0);
        // Centred on the first line, as the text beside it is.
        const double middle = origin.y() + first.height() / 2;
        const QRectF box(textLeft - 6 - side, std::round(middle - side / 2), side, side);
        painter->setPen(QPen(color, 1.2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
        if (marker == QTextBlockFormat::MarkerType::Checked) {
            QPainterPath tick;
            tick.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
            tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
            tick.lineTo(box.left() + side * 0.78, box.top() + side * 0.30);
            painter->setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->drawPath(tick);
        }
    } else if (const QTextList* list = block.textList(); list && list->format().style() == QTextListFormat::ListDecimal) {
        const QString text = list->itemText(block);
        painter->setFont(charFormat.font());
        painter->setPen(color);
        // Numbers are aligned at their right end, one space before the text, so "9." and "10." end
        // at the same place.
        painter->drawText(QPointF(textLeft - gap - metrics.horizontalAdvance(text), baseline), text);
    } else {
        // Any other list style gets a round bullet, a third of the line spacing across but at
        // least 4 px: a spacing of 21 gives 7. Its centre is half the height of an "x" above the
        // baseline.
        const double side = std::max(4.0, std::round(metrics.lineSpacing() / 3));
        painter->setPen(Qt::NoPen);
        painter->setBrush(color);
        painter->drawEllipse(QRectF(textLeft - gap - side, baseline - metrics.xHeight() / 2 - side / 2, side, side));
    }
    painter->restore();
}

}  // namespace vantory
