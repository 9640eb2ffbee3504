/*
 * Runs a QXmlStreamReader token by token and turns its start, end and document tokens into the
 * delegate's callbacks, which subclasses override to build items into the delegate's own tree. The
 * element stack holds only elements that shouldAcceptElement lets in, so currentElement and
 * parentElement skip every other element. The OPML subclass turns each outline element into an
 * item under the current target and moves the target back to its parent when a nested outline
 * closes. A parse error or an abort drops the tree, so the caller gets no items and, if it asks,
 * an error with the reader's message and position.
 */
#include "model/QNTreeXMLParserDelegate.h"

#include "model/QNExceptionController.h"
#include "platform/core/WorkProgress.h"

#include <QXmlStreamReader>

namespace {

const QString OutlineElement = QStringLiteral("outline");
const QString OPMLElement = QStringLiteral("opml");
const QString BodyElement = QStringLiteral("body");
const QString HeadElement = QStringLiteral("head");

// The element's name; the common ones as shared strings, so that the elements of a large
// file cost no copy of their names.
QString elementName(QStringView name)
{
    for (const QString *known : {&OutlineElement, &OPMLElement, &BodyElement, &HeadElement})
        if (name == *known)
            return *known;
    return name.toString();
}

// Codes of the parser error domain that the reader reports.
enum : qint64 {
    XMLParserInternalError = 1,
    XMLParserPrematureDocumentEndError = 5,
    XMLParserDelegateAbortedParseError = 512,
};

} // namespace

QNTreeXMLParserDelegate::QNTreeXMLParserDelegate(QXmlStreamReader *parser) : m_parser(parser)
{
    if (!parser)
        QNExceptionController::raiseWithString(QStringLiteral("parser should be not nil."));
    // The tree exists from the start; the callbacks reset it to mark failure, and
    // itemsFromXMLError then answers with no items.
    m_tree = std::make_unique<QNTree>();
    // Outside input: entities expand within a fixed bound; nothing is ever fetched.
    m_parser->setEntityExpansionLimit(EntityExpansionLimit);
    // Without namespace processing, qualifiedName is the tag as written, prefix included, so a
    // prefixed "x:outline" matches none of the known names.
    m_parser->setNamespaceProcessing(false);
}

QNTreeXMLParserDelegate::~QNTreeXMLParserDelegate() = default;

QString QNTreeXMLParserDelegate::currentElement() const
{
    return m_elementStack.isEmpty() ? QString() : m_elementStack.last();
}

QString QNTreeXMLParserDelegate::parentElement() const
{
    return m_elementStack.size() < 2 ? QString() : m_elementStack.at(m_elementStack.size() - 2);
}

bool QNTreeXMLParserDelegate::shouldAcceptElement(const QString &) const
{
    return true;
}

void QNTreeXMLParserDelegate::parserDidStartDocument()
{
    m_isDocumentStarted = true;
}

void QNTreeXMLParserDelegate::parserDidEndDocument()
{
    // An end with no start means nothing was read; dropping the tree makes itemsFromXMLError
    // answer none without an error.
    if (!m_isDocumentStarted)
        m_tree.reset();
    m_isDocumentStarted = false;
}

void QNTreeXMLParserDelegate::parserDidStartElement(const QString &name, const QXmlStreamAttributes &)
{
    if (shouldAcceptElement(name))
        m_elementStack.append(name);
}

void QNTreeXMLParserDelegate::parserDidEndElement(const QString &name)
{
    if (!shouldAcceptElement(name))
        return;
    // Only accepted elements are on the stack, so an accepted end tag must close the last one
    // pushed; e.g. a stack of opml, body, outline meeting an end tag of body aborts the parse.
    if (!m_elementStack.isEmpty() && m_elementStack.last() == name)
        m_elementStack.removeLast();
    else
        abortParsing(QStringLiteral("unexpected end of element %1").arg(name));
}

void QNTreeXMLParserDelegate::parserParseErrorOccurred()
{
    m_tree.reset();
}

void QNTreeXMLParserDelegate::abortParsing(const QString &reason)
{
    // Only the first reason is kept; raiseError makes hasError true, which ends the loop in
    // itemsFromXMLError after the current token.
    if (m_isAborted)
        return;
    m_isAborted = true;
    m_parser->raiseError(reason);
}

platform::Error QNTreeXMLParserDelegate::parserError() const
{
    // The code is chosen in order: an abort by the delegate wins over the reader's own errors, a
    // premature end has its own code, and every other error is reported as internal.
    qint64 code = XMLParserInternalError;
    if (m_isAborted)
        code = XMLParserDelegateAbortedParseError;
    else if (m_parser->error() == QXmlStreamReader::PrematureEndOfDocumentError)
        code = XMLParserPrematureDocumentEndError;
    return platform::Error{platform::XMLParserErrorDomain, code,
                           QVariantMap{{platform::LocalizedDescriptionKey, m_parser->errorString()},
                                       {QStringLiteral("lineNumber"), m_parser->lineNumber()},
                                       {QStringLiteral("columnNumber"), m_parser->columnNumber()}}};
}

std::optional<QNNodeList> QNTreeXMLParserDelegate::itemsFromXMLError(platform::Error *error)
{
    unsigned tokens = 0;
    while (!m_parser->atEnd() && !m_parser->hasError()) {
        // Reading a large outline is long work: it tells that it goes on.
        if ((++tokens & 0xFFF) == 0)
            platform::workGoesOn();
        const QXmlStreamReader::TokenType token = m_parser->readNext();
        // Every document starts, also one without an XML declaration.
        if (!m_isDocumentStarted && token != QXmlStreamReader::Invalid && token != QXmlStreamReader::EndDocument)
            parserDidStartDocument();
        switch (token) {
        case QXmlStreamReader::StartElement:
            parserDidStartElement(elementName(m_parser->qualifiedName()), m_parser->attributes());
            break;
        case QXmlStreamReader::EndElement:
            parserDidEndElement(elementName(m_parser->qualifiedName()));
            break;
        case QXmlStreamReader::EndDocument:
            parserDidEndDocument();
            break;
        default:
            break;
        }
    }
    // The tree is dropped before the error is built, so no partial items survive a failed parse.
    if (m_parser->hasError()) {
        parserParseErrorOccurred();
        if (error)
            *error = parserError();
        return std::nullopt;
    }
    // Without an error, the tree is gone only when the document ended before it started.
    if (!m_tree)
        return std::nullopt;
    return m_tree->rootNode()->children();
}

// OPML -----------------------------------------------------------------------

bool QNTreeXMLParserDelegateForOPML::shouldAcceptElement(const QString &name) const
{
    // Every other element, the head's title included, stays off the element stack and so never
    // counts as a current or parent element.
    return name == OutlineElement || name == BodyElement || name == HeadElement || name == OPMLElement;
}

void QNTreeXMLParserDelegateForOPML::parserDidStartElement(const QString &name, const QXmlStreamAttributes &attributes)
{
    QNTreeXMLParserDelegate::parserDidStartElement(name, attributes);
    // The base call has already pushed this outline, so parentElement is the accepted element
    // around it: another outline gives a child of the target, anything else (such as body) a new
    // top-level item.
    if (name == OutlineElement) {
        // No items are built once the tree has been dropped.
        if (!tree())
            return;
        QNNodeRef item;
        if (parentElement() == OutlineElement && target())
            item = tree()->addChildToItem(target());
        else
            item = tree()->addItem();
        // The new item becomes the target, so the outlines nested in it attach to it.
        setTarget(item);
        if (attributes.hasAttribute(QLatin1String("text")))
            item->setDataForKey(attributes.value(QLatin1String("text")).toString(), QStringLiteral("title"));
        if (attributes.hasAttribute(QLatin1String("_note")))
            item->setDataForKey(attributes.value(QLatin1String("_note")).toString(), QStringLiteral("note"));
        // Only the exact value "checked" sets the check status; any other value, or none, leaves
        // it unset.
        if (attributes.value(QLatin1String("_status")) == QLatin1String("checked"))
            item->setDataForKey(true, QStringLiteral("checkStatus"));
    } else if (name == OPMLElement) {
        const QStringView version = attributes.value(QLatin1String("version"));
        // A missing version, or any value other than the three listed, aborts the parse at the
        // opml element.
        if (!attributes.hasAttribute(QLatin1String("version")) ||
            (version != QLatin1String("1.0") && version != QLatin1String("1.1") && version != QLatin1String("2.0")))
            abortParsing(QStringLiteral("unsupported OPML version \"%1\"").arg(version.toString()));
    } else if (name == QLatin1String("title") && m_headTitle.isNull() && currentElement() == HeadElement &&
               parentElement() == OPMLElement) {
        // Consumes the element up to its end tag, which no accepted element can be.
        m_headTitle = parser()->readElementText(QXmlStreamReader::SkipChildElements);
        // An empty title can come back as a null string; storing an empty one marks the title as
        // read, so a later title in the head does not replace it, and headTitle can tell an empty
        // title from a missing one.
        if (m_headTitle.isNull())
            m_headTitle = QLatin1String("");
    }
}

QList<QByteArray> QNTreeXMLParserDelegateForOPML::readAttributeNames()
{
    // These are the attributes the OPML callbacks read: outline uses the first three and opml uses
    // version.
    return {QByteArrayLiteral("text"), QByteArrayLiteral("_note"), QByteArrayLiteral("_status"),
            QByteArrayLiteral("version")};
}

void QNTreeXMLParserDelegateForOPML::parserDidEndElement(const QString &name)
{
    QNTreeXMLParserDelegate::parserDidEndElement(name);
    // After the base pop, an outline as current element means the closed one was nested, so the
    // target goes back to its parent; a closing top-level outline leaves the target in place, and
    // the next top-level outline does not use it.
    if (name == OutlineElement && currentElement() == OutlineElement) {
        if (const QNNodeRef item = target())
            setTarget(item->parent());
    }
}
