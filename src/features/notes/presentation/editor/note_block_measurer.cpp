/*
 * Measures a document's blocks from the last to the first, in batches on one worker thread.
 * handOver copies text, formats and geometry on the calling thread, so the worker never touches
 * the document; adopt takes the heights back and emits them. Blocks with embedded objects are laid
 * out by the caller's function instead. stop cancels the running batch and advances the
 * generation, which makes adopt drop results from before it.
 */
#include "features/notes/presentation/editor/note_block_measurer.h"

#include <QDeadlineTimer>
#include <QFutureWatcher>
#include <QTextBlock>
#include <QTextDocument>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace vantory {

namespace {

constexpr int kThreadExpiryMs = 2000;

// The same font with a private of its own: a font caches the engines it was shaped with, and
// the measuring thread must not share that cache with the fonts this thread draws with.
QFont ownFont(QFont font) {
    // Flipped and put back because setting the value a font already has may be skipped without
    // detaching.
    const bool kerning = font.kerning();
    font.setKerning(!kerning);  // detaches
    font.setKerning(kerning);
    return font;
}

}  // namespace

// The layout needs its text, font, formats and option set beforehand. Lines are placed from y = 0,
// and the margins are added only to the returned height.
double layOutNoteLines(QTextLayout& layout, const NoteLineGeometry& geometry) {
    layout.beginLayout();
    double y = 0;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        line.setLeadingIncluded(true);
        line.setLineWidth(geometry.lineWidth);
        line.setPosition(QPointF(geometry.left, y));
        // Each line is rounded up on its own: 11.2 + 3.1 + 0.5 = 14.8 advances y by 15. Negative
        // leading counts as zero.
        y += std::ceil(line.ascent() + line.descent() + std::max(line.leading(), 0.0));
    }
    layout.endLayout();
    return geometry.topMargin + y + geometry.bottomMargin;
}

NoteBlockMeasurer::NoteBlockMeasurer(QTextDocument& document, GeometryOf geometryOf, LayOutHere layOutHere,
                                     QObject* parent)
    : QObject(parent), m_document(document), m_geometryOf(std::move(geometryOf)), m_layOutHere(std::move(layOutHere)) {
    // One thread: the UI thread keeps the other core.
    m_pool.setMaxThreadCount(1);
    // Font engines are cached per thread: the measuring thread's own (over a MiB with a long
    // note's scripts) go when it ends, soon after a measure rather than after the pool's 30 s.
    m_pool.setExpiryTimeout(kThreadExpiryMs);
}

NoteBlockMeasurer::~NoteBlockMeasurer() { stop(); }

// m_measuredFrom equal to the block count means that nothing is measured yet; it falls as batches
// arrive.
void NoteBlockMeasurer::start(int blockCount) {
    stop();
    m_next = blockCount - 1;
    m_measuredFrom = blockCount;
}

// The old flag is raised before it is replaced, since a running batch holds that one; the fresh
// flag leaves later batches uncancelled.
void NoteBlockMeasurer::stop() {
    if (m_cancelled) {
        m_cancelled->store(true);
    }
    m_cancelled = std::make_shared<std::atomic<bool>>(false);
    ++m_generation;
    m_next = -1;
    m_inFlight = 0;
    m_measuredFrom = -1;
    m_changedWhileOut.clear();
}

// The range is half-open. With no batch out there is nothing to remember, as handOver reads the
// current text.
void NoteBlockMeasurer::blocksChanged(int from, int to) {
    if (m_inFlight > 0) {
        m_changedWhileOut.emplace_back(from, to);
    }
}

// Works down from m_next to lowest or until the deadline. Returns false when a batch went to the
// worker, true when none did.
bool NoteBlockMeasurer::handOver(int lowest, int blockCount, const QDeadlineTimer& deadline) {
    std::vector<Input> inputs;
    FormatCopies copies;
    int number = std::min(m_next, blockCount - 1);
    inputs.reserve(size_t(std::clamp(number - lowest + 1, 0, 1024)));
    QTextBlock block = m_document.findBlockByNumber(number);
    while (block.isValid() && number >= lowest) {
        if (std::optional<Input> input = inputOf(block, number, copies)) {
            inputs.push_back(std::move(*input));
        } else {
            m_layOutHere(block, number);
        }
        block = block.previous();
        --number;
        // The clock is read only at every 16th number, and after a block is done, so each call
        // with work left makes progress.
        if ((number & 15) == 0 && deadline.hasExpired()) {
            break;
        }
    }
    m_next = block.isValid() && number >= lowest ? number : -1;
    if (inputs.empty()) {
        // With a batch still out, higher-numbered blocks are not measured yet, so the mark must
        // stay.
        if (m_inFlight == 0 && m_measuredFrom >= 0) {
            m_measuredFrom = std::min(m_measuredFrom, number + 1);
        }
        return true;
    }
    ++m_inFlight;
    const int generation = m_generation;
    const int batchLowest = number + 1;
    auto* watcher = new QFutureWatcher<Heights>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation, batchLowest] {
        watcher->deleteLater();
        adopt(generation, batchLowest, watcher->future().takeResult());
    });
    // The future is set after connecting, so finished cannot be missed. The captures are made on
    // this thread, and the copied pointer keeps the flag alive after stop replaces it.
    watcher->setFuture(QtConcurrent::run(&m_pool, [inputs = std::move(inputs), font = ownFont(m_document.defaultFont()),
                                                   cancelled = m_cancelled] { return measure(inputs, font, *cancelled); }));
    return false;
}

void NoteBlockMeasurer::adopt(int generation, int lowest, Heights heights) {
    // m_inFlight is left alone here: stop has already zeroed it, and it now counts the new run's
    // batches.
    if (generation != m_generation) {
        return;
    }
    --m_inFlight;
    // These heights were measured from text that has since changed. A range of 4 to 7 drops blocks
    // 4, 5 and 6 but keeps 7.
    std::erase_if(heights, [this](const auto& measured) {
        return std::any_of(m_changedWhileOut.begin(), m_changedWhileOut.end(), [&](const auto& range) {
            return measured.first >= range.first && measured.first < range.second;
        });
    });
    // Each batch lies below the one before.
    m_measuredFrom = std::min(m_measuredFrom, lowest);
    emit measured(heights);
}

// Gives none for a block that must be laid out on this thread. copies is shared across a batch, so
// equal formats get one detached font between them.
std::optional<NoteBlockMeasurer::Input> NoteBlockMeasurer::inputOf(const QTextBlock& block, int number,
                                                                   FormatCopies& copies) const {
    QString text = block.text();
    // An embed's size comes from its handler, which lives on this thread.
    if (text.contains(QChar::ObjectReplacementCharacter)) {
        return std::nullopt;
    }
    Input input{number, std::move(text), block.textFormats(), m_geometryOf(block, number)};
    for (QTextLayout::FormatRange& range : input.formats) {
        auto it = std::find_if(copies.begin(), copies.end(), [&](const auto& copy) { return copy.first == range.format; });
        if (it == copies.end()) {
            // The format as the document resolved it, its font given in full.
            QTextCharFormat copy = range.format;
            copy.setFont(ownFont(range.format.font()));
            it = copies.insert(copies.end(), {range.format, copy});
        }
        range.format = it->second;
    }
    return input;
}

NoteBlockMeasurer::Heights NoteBlockMeasurer::measure(const std::vector<Input>& inputs, const QFont& font,
                                                      const std::atomic<bool>& cancelled) {
    Heights out;
    out.reserve(inputs.size());
    for (const Input& input : inputs) {
        // Checked between blocks; a cancelled batch returns nothing, not a partial result. Relaxed
        // order is enough because the flag guards no other data.
        if (cancelled.load(std::memory_order_relaxed)) {
            return {};
        }
        QTextLayout layout(input.text, font);
        layout.setFormats(input.formats);
        layout.setTextOption(input.geometry.option);
        out.emplace_back(input.number, layOutNoteLines(layout, input.geometry));
    }
    return out;
}

// Takes the same path as the worker, so both give heights by the same rules. The flag is never
// raised, so front() has its one result.
std::optional<double> NoteBlockMeasurer::measureHere(const QTextBlock& block, int number) const {
    FormatCopies copies;
    const std::optional<Input> input = inputOf(block, number, copies);
    if (!input) {
        return std::nullopt;
    }
    const std::atomic<bool> running{false};
    return measure({*input}, m_document.defaultFont(), running).front().second;
}

}  // namespace vantory
