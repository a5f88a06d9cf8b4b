#pragma once

#include <QSet>
#include <QString>

namespace vantory {

// Texts that recur across many records read at once (a status, a colour, a date) are kept as
// one shared copy instead of one per record. Not thread-safe: one pool per reading thread.
class StringPool {
public:
    // The pool's copy of text, which text itself becomes when the pool has none yet.
    QString share(const QString& text) {
        const auto known = m_texts.constFind(text);
        if (known != m_texts.cend()) {
            return *known;
        }
        m_texts.insert(text);
        return text;
    }
    void shareIn(QString& text) { text = share(text); }

private:
    QSet<QString> m_texts;
};

}  // namespace vantory
