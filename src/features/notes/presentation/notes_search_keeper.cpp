#include "features/notes/presentation/notes_search_keeper.h"

#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"

#include <QFutureWatcher>
#include <QLineEdit>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantory {

struct NotesSearchKeeper::Preparation {
    std::vector<QFuture<std::vector<PreparedNoteSearchText>>> parts;
    int pending = 0;
};

NotesSearchKeeper::NotesSearchKeeper(const WorkspaceController& controller, QObject* parent)
    : QObject(parent), m_controller(controller) {
    // The search's text of every note is made in short slices between events, once the frame
    // that asked for it is out, so that the first keystroke does not parse thousands of notes.
    m_warmUp.setInterval(0);
    connect(&m_warmUp, &QTimer::timeout, this, [this] { warmSlice(); });
    m_warmUpDelay.setSingleShot(true);
    m_warmUpDelay.setInterval(kWarmUpDelayMs);
    connect(&m_warmUpDelay, &QTimer::timeout, this, [this] {
        m_warmFrom = 0;
        m_warmUp.start();
    });
    m_release.setSingleShot(true);
    m_release.setInterval(kReleaseDelayMs);
    connect(&m_release, &QTimer::timeout, this, [this] { releaseIfIdle(); });
}

NotesSearchKeeper::~NotesSearchKeeper() = default;

void NotesSearchKeeper::setPane(QWidget* pane) { m_pane = pane; }

void NotesSearchKeeper::setSearchField(QLineEdit* field) { m_field = field; }

void NotesSearchKeeper::queryChanged(const QString& query) {
    m_query = query;
    if (query.isEmpty()) {
        searchMayRest();
    }
}

bool NotesSearchKeeper::searchWanted() const {
    return m_pane && (!m_query.isEmpty() || (m_field && m_field->hasFocus()));
}

bool NotesSearchKeeper::searchInUse() const {
    return !m_query.isEmpty() || (m_pane && m_pane->isVisible() && m_field && m_field->hasFocus());
}

void NotesSearchKeeper::scheduleWarmUp() {
    if (searchWanted()) {
        m_release.stop();
    }
    // A big note's text being made elsewhere is waited for rather than made here again.
    if (!searchWanted() || m_warmUp.isActive() || m_warmUpDelay.isActive() || m_textJobs > 0 || m_preparation) {
        return;
    }
    const WorkspaceState& state = m_controller.state();
    if (m_search.prepared({state.folders, state.notes, {}, {}})) {
        return;
    }
    if (m_search.holdsTexts()) {
        m_warmUpDelay.start();
    } else {
        startPreparation();  // all on worker threads: nothing for the frame to wait for
    }
}

void NotesSearchKeeper::searchMayRest() {
    // Counted from the moment nobody searches: later events that leave it so (another page's
    // query typed and cleared) do not put the release off.
    if (!searchInUse() && !m_release.isActive()) {
        m_release.start();
    }
}

void NotesSearchKeeper::paneHidden() { searchMayRest(); }

void NotesSearchKeeper::releaseIfIdle() {
    if (searchInUse()) {
        return;
    }
    m_warmUp.stop();
    m_warmUpDelay.stop();
    m_preparation.reset();  // what its workers still make is dropped when they are done
    if (!m_search.holdsTexts()) {
        return;
    }
    m_search.release();
#if defined(__GLIBC__)
    // The texts were made on pool threads, in their own heaps, where freed pages stay resident
    // until handed back; done on the pool, as trimming walks every heap.
    (void)QtConcurrent::run([] { malloc_trim(0); });
#endif
}

void NotesSearchKeeper::startPreparation() {
    const WorkspaceState& state = m_controller.state();
    // Parsing a large tree takes most of a second of one core: spread over the pool, it is
    // mostly done before the first key.
    const QList<NoteEntry> notes = state.notes;
    const qsizetype parts = std::clamp<qsizetype>(QThreadPool::globalInstance()->maxThreadCount(), 1, 8);
    const qsizetype step = std::max<qsizetype>((notes.size() + parts - 1) / parts, 1);
    auto preparation = std::make_unique<Preparation>();
    const int generation = ++m_preparationGeneration;
    for (qsizetype from = 0; from < notes.size(); from += step) {
        auto* watcher = new QFutureWatcher<std::vector<PreparedNoteSearchText>>(this);
        connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
            watcher->deleteLater();
            if (m_preparation && generation == m_preparationGeneration && --m_preparation->pending == 0) {
                finishPreparation();
            }
        });
        QFuture<std::vector<PreparedNoteSearchText>> part =
            QtConcurrent::run([notes, from, step] { return prepareNoteSearchTexts(notes, from, from + step); });
        watcher->setFuture(part);
        preparation->parts.push_back(part);
        ++preparation->pending;
    }
    if (preparation->parts.empty()) {  // no notes: only the lists are laid out
        m_warmFrom = 0;
        m_warmUp.start();
        return;
    }
    m_preparation = std::move(preparation);
}

void NotesSearchKeeper::finishPreparation() {
    if (!m_preparation && !m_search.holdsTexts()) {
        // A search typed before anything was made: the pool makes the texts while this waits.
        startPreparation();
    }
    if (!m_preparation) {
        return;
    }
    const std::unique_ptr<Preparation> preparation = std::move(m_preparation);
    for (QFuture<std::vector<PreparedNoteSearchText>>& part : preparation->parts) {
        part.waitForFinished();
        for (const PreparedNoteSearchText& text : part.result()) {
            m_search.remember(text);
        }
    }
    // The slices only check the texts against the notes as they are now and lay out the rows.
    m_warmFrom = 0;
    m_warmUp.start();
}

void NotesSearchKeeper::warmSlice() {
    const WorkspaceState& state = m_controller.state();
    const NotesSnapshot snapshot{state.folders, state.notes, {}, {}};
    m_warmFrom = m_search.warm(snapshot, m_warmFrom, kWarmUpSliceMs);
    if (m_warmFrom >= snapshot.notes.size()) {
        m_warmUp.stop();
    }
}

void NotesSearchKeeper::noteSaved(const NoteEntry& before, const QString& content, const NoteDocument& document) {
    if (content.size() < kTextOffThreadChars || !m_search.holdsTexts()) {
        return;
    }
    NoteEntry saved = before;
    saved.content = content;
    ++m_textJobs;
    auto* watcher = new QFutureWatcher<PreparedNoteSearchText>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        m_search.remember(watcher->result());
        watcher->deleteLater();
        --m_textJobs;
        scheduleWarmUp();
    });
    watcher->setFuture(QtConcurrent::run([saved, document] { return prepareNoteSearchText(saved, document); }));
}

}  // namespace vantory
