#pragma once

// A pull reader for the database document. Internal to the codec.

#include <QByteArrayView>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vantory::kdbx::detail {

// Reads an XML document held in memory as UTF-8, token by token, with the subset of
// QXmlStreamReader's interface the document reader uses. It exists for speed: the document
// of a large vault is most of an open's time, and QXmlStreamReader builds its text one
// character at a time. What it accepts is well-formed XML 1.0 without namespaces: elements,
// attributes, character data with the predefined entities and character references, CDATA,
// comments and processing instructions. A document type declaration is reported as a DTD
// token (the caller refuses it); entities it might declare are never expanded. Whatever is
// not well-formed (bad UTF-8, characters XML does not allow, mismatched or unclosed tags,
// undeclared entities, content after the document element) ends reading with an error.
class XmlScanner {
public:
    enum TokenType { NoToken, Invalid, StartDocument, EndDocument, StartElement, EndElement, Characters, Comment, DTD, ProcessingInstruction };

    class Attribute {
    public:
        Attribute(QString name, QString value) : m_name(std::move(name)), m_value(std::move(value)) {}
        QStringView qualifiedName() const { return m_name; }
        QStringView value() const { return m_value; }

    private:
        QString m_name;
        QString m_value;
    };

    class Attributes {
    public:
        // The attribute's value, or an empty view when the element has no such attribute.
        QStringView value(QLatin1StringView name) const;
        auto begin() const { return m_list.begin(); }
        auto end() const { return m_list.end(); }

    private:
        friend class XmlScanner;
        std::vector<Attribute> m_list;
    };

    explicit XmlScanner(QByteArrayView utf8);

    TokenType readNext();
    // Reads up to the next start element inside the current element: true there, false at
    // the current element's end (or an error).
    bool readNextStartElement();
    // At a start element: the text up to its end element; a child element is an error.
    QString readElementText();
    // At a start element whose content is one run of character data with nothing to resolve
    // (no reference, no carriage return, no markup) right up to its end tag: that text as it
    // stands in the document, the element read to its end. Otherwise nothing is read.
    std::optional<QByteArrayView> readPlainElementText();

    TokenType tokenType() const { return m_token; }
    bool isStartElement() const { return m_token == StartElement; }
    bool atEnd() const { return m_token == EndDocument || m_token == Invalid; }
    // Names are taken whole: the format uses no namespaces, so "a:b" is a name like any other.
    QStringView name() const {
        decodeName();
        return m_name;
    }
    QStringView qualifiedName() const { return name(); }
    // The name as it stands in the document (UTF-8), for comparing without decoding it.
    QByteArrayView nameBytes() const { return QByteArrayView(reinterpret_cast<const char*>(m_data + m_nameFrom), qsizetype(m_nameLength)); }
    QStringView text() const {
        decodeLayout();
        return m_text;
    }
    const Attributes& attributes() const { return m_attributes; }

    bool hasError() const { return !m_error.isEmpty(); }
    QString errorString() const { return m_error; }
    std::int64_t lineNumber() const;
    std::int64_t columnNumber() const;

private:
    TokenType fail(const QString& message);
    bool startsWith(const char* literal) const;
    // Advances past the literal; false (position unchanged) when it is not found.
    bool skipPast(const char* literal);
    void skipBlanks();
    bool readName(std::size_t& from, std::size_t& length);
    void setName(std::size_t from, std::size_t length) {
        m_nameFrom = from;
        m_nameLength = length;
        m_nameDecoded = false;
    }
    void clearName() { setName(0, 0); }
    // Decodes the name into m_name when it is first asked for: most names are only compared.
    void decodeName() const;
    // Character data or an attribute value between [from, to), entities resolved, line ends
    // normalised (and, for attributes, blanks normalised); false on a bad reference.
    bool decode(std::size_t from, std::size_t to, bool attribute, QString& out);
    // Decodes blank character data readNext only marked (see m_layoutFrom).
    void decodeLayout() const;
    TokenType readStartTag();
    TokenType readEndTag();
    TokenType readMarkupDeclaration();
    TokenType readProcessingInstruction();

    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    TokenType m_token = NoToken;
    std::size_t m_nameFrom = 0;
    std::size_t m_nameLength = 0;
    mutable QString m_name;
    mutable bool m_nameDecoded = true;
    mutable QString m_text;
    // Blanks between tags (layout, which the document reader skips) are decoded into m_text
    // only when asked for: [m_layoutFrom, m_layoutTo), or m_layoutFrom at its end for none.
    mutable std::size_t m_layoutFrom = 0;
    mutable std::size_t m_layoutTo = 0;
    Attributes m_attributes;
    QString m_error;
    std::size_t m_errorPos = 0;
    // Open elements: where each name lies in the document.
    std::vector<std::pair<std::size_t, std::size_t>> m_open;
    bool m_sawRoot = false;
    bool m_pendingEnd = false;  // an empty-element tag still owes its end element
};

}  // namespace vantory::kdbx::detail
