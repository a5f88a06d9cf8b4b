// ctest-labels: ui
#include "shell/kit/dialog_service.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/editor/note_image_zoom_dialog.h"
#include "features/notes/domain/note_editor_mapping.h"

#include "support/temp_root.h"

#include <QApplication>
#include <QDir>
#include <QGraphicsView>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

using namespace vantory;
using namespace vantory;

namespace {

// Drives real mouse, key and wheel events at a note editor and its picture zoom dialog, and checks
// what the dialog shows, how it closes and how it scales. The editor tests build a Fixture, load a
// delta, take the picture's rectangle from the editor's own layout and double-click there; the
// dialog is then found through DialogTestHook, not returned by the click. That hook is shared by
// the tests, so cleanup empties it after each one. The wheel test skips the editor and builds the
// dialog itself.
QByteArray compact(const Json& value) { return QByteArray::fromStdString(value.dump()); }

// An editor on "notes/n.note" whose assets folder holds a 400 × 100 picture "wide.png".
struct Fixture {
    // Declared before the editor so that it is destroyed after it: the folder object outlives the
    // editor that reads from it.
    test::TempRoot root;
    NoteEditor editor;
    Fixture() {
        QDir().mkpath(root.file(QStringLiteral("notes/n.note.assets")));
        QImage picture(400, 100, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        picture.save(root.file(QStringLiteral("notes/n.note.assets/wide.png")));
        // The pictures in the deltas are named relative to the note's folder, so the root and note
        // id are set before any load.
        editor.setNoteContext(root.path(), QStringLiteral("notes/n.note"));
        editor.resize(800, 600);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
    }
    void load(const QByteArray& delta) { editor.setDelta(Json::parse(delta.toStdString())); }
};

// Sends straight to the viewport and returns once the event is handled. A release carries NoButton
// as its held buttons, because that state describes the mouse after the event.
void mouse(QWidget* viewport, QEvent::Type type, const QPoint& at) {
    QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
}

// Events sent directly are not merged into a double click by the window system, so the whole
// sequence is spelled out, with the double click standing in for the second press.
void doubleClick(QWidget* viewport, const QPoint& at) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease}) {
        mouse(viewport, type, at);
    }
}

// Null when no dialog is open and also when the open one is of another type, so callers check it
// before use.
NoteImageZoomDialog* openZoom() { return qobject_cast<NoteImageZoomDialog*>(DialogTestHook::currentDialog()); }

}  // namespace

class TestNoteImageZoom : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after each data row, even one that failed, so a dialog left open cannot be
    // mistaken for the next row's.
    void cleanup() {
        if (QDialog* dialog = DialogTestHook::currentDialog()) {
            dialog->reject();
        }
        DialogTestHook::clearAnswers();
    }

    void doubleClickOnAnImageEnlargesIt_data() {
        QTest::addColumn<QByteArray>("insert");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QString>("placeholder");
        QTest::newRow("image beside the note") << QByteArray(R"({"image":"n.note.assets/wide.png"})") << QSize(400, 100)
                                               << QString();
        QTest::newRow("image attachment")
            << QByteArray::fromStdString(
                   notesEditorImageAttachmentInsertMap(QStringLiteral("n.note.assets/wide.png"), 200, QStringLiteral("img-1")).dump())
            << QSize(400, 100) << QString();
        // An invalid QSize marks the row without a picture; the test branches on isValid().
        QTest::newRow("missing file shows its source") << QByteArray(R"({"image":"n.note.assets/gone.png"})") << QSize()
                                                       << QStringLiteral("n.note.assets/gone.png");
    }
    // The enlarged view covers the editor's window but 24 px, shows the whole picture fitted, and
    // opening it changes nothing in the note.
    void doubleClickOnAnImageEnlargesIt() {
        QFETCH(QByteArray, insert);
        QFETCH(QSize, picture);
        QFETCH(QString, placeholder);
        Fixture f;
        // The insert column is pasted in as raw JSON, so each row has to supply a complete object.
        f.load("[{\"insert\":\"before\"},{\"insert\":" + insert + "},{\"insert\":\"\\n\"}]");
        const QByteArray before = compact(f.editor.delta());
        const QList<NoteEditor::ImageLayout> images = f.editor.visibleImageLayouts();
        QCOMPARE(images.size(), 1);
        doubleClick(f.editor.viewport(), images.front().rect.center().toPoint());

        NoteImageZoomDialog* zoom = openZoom();
        QVERIFY(zoom);
        QVERIFY(zoom->isVisible());
        // An 800 × 600 editor window gives a dialog of 752 × 552 at an offset of 24, 24.
        QCOMPARE(zoom->geometry(), f.editor.window()->geometry().adjusted(24, 24, -24, -24));
        QCOMPARE(zoom->showsPicture(), picture.isValid());
        QCOMPARE(zoom->pictureSize(), picture);
        QCOMPARE(zoom->placeholderText(), placeholder);
        // Without a picture the size is -1 × -1, and the ratios below would mean nothing.
        if (picture.isValid()) {
            const QSize room = zoom->view()->viewport()->size();
            // The tighter side decides: a room of 740 × 540 gives min(1.85, 5.4) = 1.85 for the
            // 400 × 100 picture.
            QCOMPARE(zoom->scale(), std::min(double(room.width()) / picture.width(), double(room.height()) / picture.height()));
            // The whole picture is on screen, centred.
            const QRect shown = zoom->view()->mapFromScene(QRectF(QPointF(0, 0), QSizeF(picture))).boundingRect();
            // One pixel of slack on each side absorbs the rounding from scene to whole view
            // pixels.
            QVERIFY2(zoom->view()->viewport()->rect().adjusted(-1, -1, 1, 1).contains(shown), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(shown.x()).arg(shown.y()).arg(shown.width()).arg(shown.height())));
            QVERIFY(std::abs(shown.center().x() - zoom->view()->viewport()->rect().center().x()) <= 1);
        }
        QCOMPARE(compact(f.editor.delta()), before);
        // "before" takes positions 0 to 5, so the picture sits at 6; the double click leaves it
        // selected.
        QCOMPARE(f.editor.selectedImagePosition(), 6);
    }

    void doubleClickOnTextOpensNothing() {
        Fixture f;
        f.load(R"([{"insert":"plain words here"},{"insert":{"image":"n.note.assets/wide.png"}},{"insert":"\n"}])");
        const QRectF image = f.editor.visibleImageLayouts().front().rect;
        // The picture makes the line tall while the text stands at its foot, so the point is taken
        // just above the picture's bottom edge, near the left margin where the words are.
        doubleClick(f.editor.viewport(), QPoint(10, int(image.bottom()) - 4));
        QVERIFY(!openZoom());
        QVERIFY(f.editor.textCursor().hasSelection());  // the word under the pointer, as usual
    }

    void closes_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << QStringLiteral("esc");
        QTest::newRow("close button") << QStringLiteral("button");
    }
    void closes() {
        QFETCH(QString, how);
        Fixture f;
        f.load(R"([{"insert":{"image":"n.note.assets/wide.png"}},{"insert":"\n"}])");
        doubleClick(f.editor.viewport(), f.editor.visibleImageLayouts().front().rect.center().toPoint());
        // A QPointer turns null when the dialog is destroyed, which is what the wait at the end
        // tests; a plain pointer would dangle.
        QPointer<NoteImageZoomDialog> zoom = openZoom();
        QVERIFY(zoom);
        const QRect button = zoom->closeButton()->geometry();
        // QRect's right edge is inclusive, hence the extra 1: in a dialog 752 wide the button ends
        // at x = 751 less the inset.
        QCOMPARE(button.topRight(), QPoint(zoom->width() - 1 - NoteImageZoomDialog::kCloseInset, NoteImageZoomDialog::kCloseInset));
        if (how == QLatin1String("esc")) {
            QTest::keyClick(zoom, Qt::Key_Escape);
        } else {
            QTest::mouseClick(zoom->closeButton(), Qt::LeftButton);
        }
        // Retried while events run, since the deletion need not have happened by the time the key
        // or click returns.
        QTRY_VERIFY(!zoom);  // closed and deleted
        QVERIFY(!DialogTestHook::currentDialog());
    }

    // The wheel zooms about the pointer, from the fitted scale up to 20×; it never shrinks the
    // picture below the fit.
    void wheelZoomsAboutThePointer() {
        QImage picture(400, 100, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        QWidget window;
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The path does not exist, so the picture shown can only be the image passed in.
        NoteImageZoomDialog zoom(QStringLiteral("p.png"), QStringLiteral("/nowhere/p.png"), picture, &window);
        zoom.show();
        QVERIFY(QTest::qWaitForWindowExposed(&zoom));
        QGraphicsView* view = zoom.view();
        const double fitted = zoom.fittedScale();
        QCOMPARE(zoom.scale(), fitted);

        // A third of the way across, not the middle: zooming about the centre would move the scene
        // point under it and fail the check below.
        const QPoint pointer(view->viewport()->width() / 3, view->viewport()->height() / 2);
        const QPointF under = view->mapToScene(pointer);
        // An angle delta of 240 is two standard wheel notches of 120; the pixel delta stays empty.
        QWheelEvent in(pointer, view->viewport()->mapToGlobal(pointer), QPoint(), QPoint(0, 240), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view->viewport(), &in);
        QVERIFY(zoom.scale() > fitted * 1.3);
        const QPointF after = view->mapToScene(pointer);
        // Scrolling moves in whole pixels, so the point may drift slightly, by less than 2 scene
        // units on each axis.
        QVERIFY2(std::abs(after.x() - under.x()) < 2 && std::abs(after.y() - under.y()) < 2,
                 qPrintable(QStringLiteral("%1,%2 -> %3,%4").arg(under.x()).arg(under.y()).arg(after.x()).arg(after.y())));

        // The factor multiplies the current scale, so 1000 overshoots the upper limit and 1e-6
        // then undershoots the fit; both must land exactly on the bound.
        zoom.zoomBy(1000, pointer);
        QCOMPARE(zoom.scale(), NoteImageZoomDialog::kMaxZoom);
        zoom.zoomBy(1e-6, pointer);
        QCOMPARE(zoom.scale(), fitted);
    }
};

// Supplies a main that creates the QApplication these widgets need before the test slots run.
QTEST_MAIN(TestNoteImageZoom)
#include "test_note_image_zoom.moc"
