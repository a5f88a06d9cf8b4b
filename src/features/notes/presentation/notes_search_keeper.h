#pragma once

#include "features/notes/domain/note_document.h"
#include "features/notes/domain/note_models.h"
#include "features/notes/domain/notes_search.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <memory>

class QLineEdit;
class QWidget;

namespace vantory {

class WorkspaceController;

// The notes search of one shell and when what it keeps is made and let go: made in the
// background once somebody is about to search (the pane's field has focus or a query is typed),
// kept up to date while they do, and let go kReleaseDelayMs after nobody does. What it keeps
// goes with the shell (a data-root switch).
class NotesSearchKeeper : public QObject {
    Q_OBJECT

public:
    static constexpr int kWarmUpDelayMs = 100;  // after the pane is made or refreshed
    static constexpr int kWarmUpSliceMs = 4;    // of work per event-loop turn
    // How long the search keeps what it made once nobody searches: the query is empty and the
    // pane hidden or its field without focus. Making it again takes the pool well under a
    // second, started as the field gets focus.
    static constexpr int kReleaseDelayMs = 10'000;
    // Notes at least this long (UTF-16 units) get their search text made on a worker thread.
    static constexpr qsizetype kTextOffThreadChars = 100'000;

    explicit NotesSearchKeeper(const WorkspaceController& controller, QObject* parent = nullptr);
    ~NotesSearchKeeper() override;

    NotesSearch& search() { return m_search; }

    // Who may be searching: the pane (none: nobody), its search field and the shell's query.
    void setPane(QWidget* pane);
    void setSearchField(QLineEdit* field);
    // An empty query may leave nobody searching (searchMayRest).
    void queryChanged(const QString& query);

    // Prepares the search for the notes as they are now, in the background, unless it already
    // is or nobody is searching; the pane asks after each refresh and when its field gets focus.
    void scheduleWarmUp();
    // The pane was hidden: once the query is empty and the pane has stayed hidden for
    // kReleaseDelayMs, the search lets go of what it made.
    void paneHidden();
    // Nobody may be searching any more (the field lost focus, the query was cleared): if so,
    // the search lets go of what it made kReleaseDelayMs later, unless a search starts.
    void searchMayRest();
    void setReleaseDelay(int ms) { m_release.setInterval(ms); }
    // Making the search's text is due or under way: its delay, its slices, or texts still on
    // worker threads.
    bool warmUpPending() const {
        return m_warmUp.isActive() || m_warmUpDelay.isActive() || m_preparation != nullptr || m_textJobs > 0;
    }
    // The search lets go of what it made once the release delay is over.
    bool releasePending() const { return m_release.isActive(); }
    // Waits for the notes' texts being made on worker threads (started now when nothing is kept)
    // and hands them to the search: what a search does first rather than make them all itself.
    void finishPreparation();
    // A note was saved as `content`, parsed as `document`: a big one's text is made on a worker
    // thread while the search keeps texts.
    void noteSaved(const NoteEntry& before, const QString& content, const NoteDocument& document);

private:
    struct Preparation;
    void warmSlice();
    // Makes every note's search text on worker threads, when nothing is kept yet; once texts
    // are kept, the slices on this thread make only those of changed notes.
    void startPreparation();
    // The user is searching or about to: the pane's field has focus or holds text.
    bool searchWanted() const;
    // A query is typed, or the shown pane's field has focus.
    bool searchInUse() const;
    void releaseIfIdle();

    const WorkspaceController& m_controller;
    NotesSearch m_search;
    QPointer<QWidget> m_pane;
    QPointer<QLineEdit> m_field;
    QString m_query;
    QTimer m_warmUp;
    QTimer m_warmUpDelay;
    QTimer m_release;
    std::unique_ptr<Preparation> m_preparation;
    int m_preparationGeneration = 0;
    qsizetype m_warmFrom = 0;
    int m_textJobs = 0;
};

}  // namespace vantory
