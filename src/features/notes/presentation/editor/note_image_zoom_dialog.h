#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

#include "shell/kit/theme_metrics.h"

class QGraphicsPixmapItem;
class QGraphicsView;
class QToolButton;

namespace vantory {

// An inline image enlarged over the window: the whole picture fitted and centred on a dark
// backdrop, the wheel zooms about the pointer and a drag pans. Esc, the cross in the corner or a
// press outside closes it.
class NoteImageZoomDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr int kWindowInset = themespacing::kDialogPadding;
    static constexpr int kCloseInset = themespacing::kControlGap;
    static constexpr double kMaxZoom = 20.0;

    // `resolvedPath` is a web address or a file path; `image` is the picture when the caller holds
    // it already. A web address without it is fetched; a file that does not exist, or a picture
    // that cannot be read, shows `source` instead.
    NoteImageZoomDialog(const QString& source, const QString& resolvedPath, const QImage& image, QWidget* parent = nullptr);

    bool showsPicture() const;
    QSize pictureSize() const;
    // The text shown in place of a picture; empty while a picture is shown or still on its way.
    QString placeholderText() const;
    // Shown pixels per picture pixel; the fitted scale until the user zooms.
    double scale() const;
    double fittedScale() const;
    // Zooms about the view point (view coordinates), within the fitted scale … kMaxZoom.
    void zoomBy(double factor, const QPointF& viewPoint);
    QGraphicsView* view() const { return m_view; }
    QToolButton* closeButton() const { return m_close; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setPicture(const QImage& image);
    void showPlaceholder();
    void fit();
    void placeOverParent();

    QString m_source;
    QGraphicsView* m_view;
    QGraphicsPixmapItem* m_item = nullptr;
    bool m_placeholder = false;
    QToolButton* m_close;
    bool m_zoomed = false;
};

// Shows the enlarged image through the dialog seam (so tests can answer it).
void showImageZoomDialog(const QString& source, const QString& resolvedPath, const QImage& image, QWidget* parent);

}  // namespace vantory
