#pragma once

#include <QLabel>

namespace vantory {

// A small tag chip. Muted tags (for instance of a completed task) are greyed.
class MiniTag : public QLabel {
    Q_OBJECT

public:
    explicit MiniTag(const QString& label, bool muted = false, QWidget* parent = nullptr);

    QString label() const { return text(); }
    bool isMuted() const { return m_muted; }
    void setLabel(const QString& label) { setText(label); }
    void setMuted(bool muted);

private:
    void applyColours();
    bool m_muted = false;
};

}  // namespace vantory
