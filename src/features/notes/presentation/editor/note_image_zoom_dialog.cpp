/*
 * Shows one picture in a graphics view filling a frameless dialog, or paints the source text when
 * there is no picture. The constructor takes the picture from the caller, the network or the disk,
 * and each route ends in setPicture() or showPlaceholder(), a fetch doing so later. The view's
 * transform holds the scale, and m_zoomed tells whether it has left the fitted one; a resize
 * refits only while it has not. Wheel events reach zoomBy() through a filter on the viewport.
 */
#include "features/notes/presentation/editor/note_image_zoom_dialog.h"

#include "shell/kit/dialog_service.h"
#include "shell/kit/theme.h"
#include "features/notes/presentation/notes_palette.h"
#include "features/notes/presentation/editor/note_block_dialogs.h"
#include "features/notes/presentation/editor/note_embeds.h"
#include "features/notes/presentation/editor/note_image_fetch.h"

#include <QFileInfo>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace vantory {

NoteImageZoomDialog::NoteImageZoomDialog(const QString& source, const QString& resolvedPath, const QImage& image,
                                         QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_source(source) {
    setObjectName(QStringLiteral("noteImageZoomDialog"));
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowTitle(source);

    // The view does not own its scene, so the dialog is made the scene's parent.
    m_view = new QGraphicsView(new QGraphicsScene(this), this);
    m_view->setObjectName(QStringLiteral("noteImageZoomView"));
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setBackgroundBrush(Qt::NoBrush);
    m_view->viewport()->setAutoFillBackground(false);
    // The hidden bars still hold the pan position: dragging and zoomBy() both move them.
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setDragMode(QGraphicsView::ScrollHandDrag);
    // zoomBy() keeps the pointer's spot itself; an anchor of the view's own would shift the
    // picture a second time.
    m_view->setTransformationAnchor(QGraphicsView::NoAnchor);
    m_view->setResizeAnchor(QGraphicsView::NoAnchor);
    m_view->setAlignment(Qt::AlignCenter);
    m_view->setRenderHint(QPainter::SmoothPixmapTransform);
    m_view->viewport()->installEventFilter(this);

    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("noteImageZoomClose"));
    m_close->setIcon(materialIcon(QStringLiteral("close"), themeColor(themecolor::kImageViewerForeground)));
    m_close->setIconSize(QSize(24, 24));
    m_close->setFixedSize(36, 36);
    m_close->setAutoRaise(true);
    m_close->setToolTip(QStringLiteral("关闭"));
    m_close->setCursor(Qt::PointingHandCursor);
    connect(m_close, &QToolButton::clicked, this, &QDialog::reject);

    placeOverParent();
    if (!image.isNull()) {
        setPicture(image);
    } else if (isWebAddress(resolvedPath)) {
        // The dialog is the context, so closing and destroying it early drops the callback and its
        // captured pointer is not used. Until the answer comes there is neither picture nor
        // placeholder, just the backdrop.
        fetchImageBytes(resolvedPath, this, [this](const std::optional<QByteArray>& bytes) {
            const QImage fetched = bytes ? QImage::fromData(*bytes) : QImage();
            if (fetched.isNull()) {
                showPlaceholder();
            } else {
                setPicture(fetched);
            }
        });
    } else if (QFileInfo(resolvedPath).isFile()) {
        QImageReader reader(resolvedPath);
        const QImage read = reader.read();
        if (read.isNull()) {
            showPlaceholder();
        } else {
            setPicture(read);
        }
    } else {
        showPlaceholder();
    }
}

bool NoteImageZoomDialog::showsPicture() const { return m_item != nullptr; }

QSize NoteImageZoomDialog::pictureSize() const { return m_item ? m_item->pixmap().size() : QSize(); }

QString NoteImageZoomDialog::placeholderText() const { return m_placeholder ? m_source : QString(); }

// One axis is enough, since the transform is set with equal factors for both.
double NoteImageZoomDialog::scale() const { return m_view->transform().m11(); }

double NoteImageZoomDialog::fittedScale() const {
    if (!m_item) {
        return 1.0;
    }
    const QSizeF picture = m_item->boundingRect().size();
    const QSizeF room = m_view->viewport()->size();
    if (picture.isEmpty() || room.isEmpty()) {
        return 1.0;
    }
    // The smaller ratio lets the whole picture fit: 1600x900 in 800x600 gives min(0.5, 0.67) =
    // 0.5. Small pictures are enlarged, 100x100 in the same room by 6.
    return std::min(room.width() / picture.width(), room.height() / picture.height());
}

void NoteImageZoomDialog::zoomBy(double factor, const QPointF& viewPoint) {
    // Written as a negation so that NaN is refused along with zero and negative factors.
    if (!m_item || !(factor > 0)) {
        return;
    }
    // A tiny picture can fit at more than kMaxZoom, 10x10 in 800x600 at 60, so the upper bound is
    // raised to keep the clamp's range valid.
    const double wanted = std::clamp(scale() * factor, fittedScale(), std::max(fittedScale(), kMaxZoom));
    // The picture point under the pointer stays under it.
    const QPointF anchor = m_view->mapToScene(viewPoint.toPoint());
    // The anchor has to be read before this line. If its point then lies at x = 260 with the
    // pointer at 200, the bar moves on by 60 and brings it back.
    m_view->setTransform(QTransform::fromScale(wanted, wanted));
    const QPointF moved = QPointF(m_view->mapFromScene(anchor)) - viewPoint;
    m_view->horizontalScrollBar()->setValue(m_view->horizontalScrollBar()->value() + int(std::lround(moved.x())));
    m_view->verticalScrollBar()->setValue(m_view->verticalScrollBar()->value() + int(std::lround(moved.y())));
    // Zooming all the way out clears the flag, so later resizes fit the picture again.
    m_zoomed = std::abs(wanted - fittedScale()) > 1e-9;
}

void NoteImageZoomDialog::setPicture(const QImage& image) {
    m_placeholder = false;
    m_view->scene()->clear();
    m_item = m_view->scene()->addPixmap(QPixmap::fromImage(image));
    m_item->setTransformationMode(Qt::SmoothTransformation);
    m_view->scene()->setSceneRect(m_item->boundingRect());
    m_view->show();
    fit();
    update();
}

void NoteImageZoomDialog::showPlaceholder() {
    // Clearing deletes the pixmap item, so m_item must be reset before anything reads it.
    m_view->scene()->clear();
    m_item = nullptr;
    m_placeholder = true;
    m_view->hide();
    update();
}

void NoteImageZoomDialog::fit() {
    m_zoomed = false;
    if (!m_item) {
        return;
    }
    const double s = fittedScale();
    m_view->setTransform(QTransform::fromScale(s, s));
    m_view->centerOn(m_item);
}

void NoteImageZoomDialog::placeOverParent() {
    const QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (window) {
        // Both are top-level windows, so the geometry is in screen coordinates already and needs
        // no mapping.
        setGeometry(window->geometry().adjusted(kWindowInset, kWindowInset, -kWindowInset, -kWindowInset));
    } else {
        resize(960, 640);
    }
}

void NoteImageZoomDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), themeColor(themecolor::kImageViewerBackdrop));
    const QString text = placeholderText();
    if (!text.isEmpty()) {
        painter.setPen(themeColor(themecolor::kImageViewerForeground));
        // Paths and addresses may hold no spaces, so lines may break between any two characters.
        painter.drawText(rect().adjusted(48, 48, -48, -48), Qt::AlignCenter | Qt::TextWrapAnywhere, text);
    }
}

void NoteImageZoomDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    m_view->setGeometry(rect());
    m_close->move(width() - kCloseInset - m_close->width(), kCloseInset);
    // The view spans the whole dialog, so the button must lie above it to be seen and clicked.
    m_close->raise();
    if (!m_zoomed) {
        fit();
    }
}

void NoteImageZoomDialog::showEvent(QShowEvent* event) {
    // The parent window may have moved or changed size since construction.
    placeOverParent();
    QDialog::showEvent(event);
    // Fits against the final viewport size; a fit made in the constructor ran before the view was
    // laid out. Showing the dialog again also drops any zoom.
    fit();
}

bool NoteImageZoomDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // The exponent makes steps multiply evenly: a usual notch of 120 gives about 1.197, and
        // -120 exactly undoes it.
        zoomBy(std::pow(1.0015, wheel->angleDelta().y()), wheel->position());
        // Consuming the event keeps the view from scrolling as well.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void showImageZoomDialog(const QString& source, const QString& resolvedPath, const QImage& image, QWidget* parent) {
    auto* dialog = new NoteImageZoomDialog(source, resolvedPath, image, parent ? parent->window() : nullptr);
    closeOnOutsideClick(dialog);
    dialogService().showDialog(dialog, {});
}

}  // namespace vantory
