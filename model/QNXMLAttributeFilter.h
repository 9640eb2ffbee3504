#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>

// Passes an XML document through from a source device unchanged, except for start tags
// with more attributes than any real outline element has: those keep only the attributes
// the reader asks for (and any repeated name, so the parser still refuses the repetition),
// newlines standing in for the rest so that line numbers hold. The stream parser checks
// each attribute against all before it, so an element with 200,000 attributes would take
// minutes; through this filter reading stays linear in the document's size.
//
// Documents in UTF-16 or UTF-32 pass through untouched; everything the parser must see
// whole (comments, CDATA sections, processing instructions, the document type declaration
// with its internal subset) is passed on as it is.
class QNXMLAttributeFilter : public QIODevice {
public:
    // source must be open for reading; it is not owned.
    QNXMLAttributeFilter(QIODevice *source, QList<QByteArray> keptNames);
    ~QNXMLAttributeFilter() override;

    bool isSequential() const override { return true; }
    bool atEnd() const override;
    qint64 bytesAvailable() const override;

    // Start tags with at most this many attributes pass unchanged.
    static constexpr int AttributeThreshold = 64;

    // The whole transformation over bytes in memory (the fuzz target and tests use it).
    static QByteArray filtered(const QByteArray &document, const QList<QByteArray> &keptNames);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class Mode { Start, Text, Markup, StartTag, Comment, CData, Instruction, Declaration, Passthrough };

    void feed(const char *bytes, qint64 length);
    void finish();
    void endStartTag();
    // One step of each mode: each reads from bytes[i] and returns where it stopped.
    qint64 feedStart(const char *bytes, qint64 i, qint64 length);
    qint64 feedText(const char *bytes, qint64 i, qint64 length);
    qint64 feedMarkup(const char *bytes, qint64 i);
    qint64 feedStartTag(const char *bytes, qint64 i, qint64 length);
    qint64 feedUpToEndMark(const char *bytes, qint64 i, qint64 length);
    qint64 feedDeclaration(const char *bytes, qint64 i);
    void pushLast(char c);
    void enter(Mode mode);
    bool pull();

    QIODevice *m_source;
    QList<QByteArray> m_keptNames;
    QByteArray m_output;
    qsizetype m_outputRead = 0;
    bool m_sourceDone = false;

    Mode m_mode = Mode::Start;
    QByteArray m_pending;   // the start of a document, "<!..." until its kind is known, or a whole start tag
    char m_quote = 0;       // the open quote inside a tag or declaration
    int m_equals = 0;       // '=' outside quotes in the current start tag
    int m_depth = 0;        // brackets open in the document type declaration
    bool m_inComment = false; // a comment inside the declaration
    char m_last[3] = {0, 0, 0}; // the bytes before the current one, newest last
};
