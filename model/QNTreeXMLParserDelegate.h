#pragma once

#include "model/QNNode.h"
#include "model/QNTree.h"
#include "platform/core/Error.h"

#include <QStringList>
#include <QXmlStreamAttributes>

#include <memory>
#include <optional>

class QXmlStreamReader;

// Drives an XML stream parser over a document and builds items from its elements
// into a tree of its own; only accepted elements take part in the nesting.
class QNTreeXMLParserDelegate {
public:
    // A null parser raises "parser should be not nil.". The parser is not owned.
    explicit QNTreeXMLParserDelegate(QXmlStreamReader *parser);
    virtual ~QNTreeXMLParserDelegate();
    QNTreeXMLParserDelegate(const QNTreeXMLParserDelegate &) = delete;
    QNTreeXMLParserDelegate &operator=(const QNTreeXMLParserDelegate &) = delete;

    // Runs the parse. The top-level items in order (they stay children of the parse
    // tree's root), or none: on a parse error with the parser's error stored through
    // error, or without an error when the document never started.
    std::optional<QNNodeList> itemsFromXMLError(platform::Error *error);

    QXmlStreamReader *parser() const { return m_parser; }
    QNTree *tree() const { return m_tree.get(); }
    QNNodeRef target() const { return m_target.lock(); }
    const QStringList &elementStack() const { return m_elementStack; }
    bool isDocumentStarted() const { return m_isDocumentStarted; }

    // The innermost open accepted element and the one enclosing it; empty when absent.
    QString currentElement() const;
    QString parentElement() const;

    virtual bool shouldAcceptElement(const QString &name) const;

    // Parser callbacks.
    virtual void parserDidStartDocument();
    virtual void parserDidEndDocument();
    virtual void parserDidStartElement(const QString &name, const QXmlStreamAttributes &attributes);
    virtual void parserDidEndElement(const QString &name);
    virtual void parserParseErrorOccurred();

    // Stops the parse; it then fails with the parser's error carrying the reason.
    void abortParsing(const QString &reason);

    // Limit on the characters that one entity reference may expand to.
    static constexpr int EntityExpansionLimit = 4096;

protected:
    void setTarget(const QNNodeRef &target) { m_target = target; }

private:
    platform::Error parserError() const;

    QXmlStreamReader *m_parser;
    std::unique_ptr<QNTree> m_tree;
    std::weak_ptr<QNNode> m_target;
    QStringList m_elementStack;
    bool m_isDocumentStarted = false;
    bool m_isAborted = false;
};

// Accepts "opml", "head", "body" and "outline": outlines become items with their
// "text", "_note" and "_status" attributes; versions "1.0", "1.1" and "2.0" are read.
class QNTreeXMLParserDelegateForOPML : public QNTreeXMLParserDelegate {
public:
    using QNTreeXMLParserDelegate::QNTreeXMLParserDelegate;

    bool shouldAcceptElement(const QString &name) const override;
    void parserDidStartElement(const QString &name, const QXmlStreamAttributes &attributes) override;
    void parserDidEndElement(const QString &name) override;

    // The text of the head's title element; a null string when the file has none.
    const QString &headTitle() const { return m_headTitle; }

    // The attributes read from any element; a filter may drop the others (QNXMLAttributeFilter).
    static QList<QByteArray> readAttributeNames();

private:
    QString m_headTitle;
};
