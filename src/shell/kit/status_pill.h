#pragma once

#include <QColor>
#include <QLabel>

namespace vantory {

// A label marked with the colour of a state (an event type, a password health level): the text in
// that colour, bold, on a light wash of it.
class StatusPill : public QLabel {
    Q_OBJECT

public:
    StatusPill(const QString& label, const QColor& tone, QWidget* parent = nullptr);

    QString label() const { return text(); }
    QColor tone() const { return m_tone; }
    void setLabel(const QString& label) { setText(label); }
    void setTone(const QColor& tone);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_tone;
};

}  // namespace vantory
