/*
 * Produces the pieces of an outline item's text (its title, note and number label) either as plain
 * QString or as platform::AttributedString, behind one QVariant interface so calling code never
 * checks which kind it holds. Each seed also builds one result text: pieces are joined with
 * stringAppendString or appended to the seed's own string with appendString, trimmed with
 * deleteCharactersInRange, and read back with stringAsResult. Number labels come from a reader
 * made on first use and kept for the seed's lifetime. The attributed seed caches title attributes
 * per label, and note attributes, in a TextAttributes block that several seeds can share.
 */
#include "model/QNTreeScannerSeed.h"

#include "model/QNTree.h"
#include "model/QNTreeRuntimeAttributesController.h"
#include "platform/graphics/Color.h"
#include "platform/text/Font.h"
#include "platform/text/ParagraphStyle.h"

namespace {

const QString TitleKey = QStringLiteral("title");
const QString NoteKey = QStringLiteral("note");
const QString LabelKey = QStringLiteral("label");

// Characters of a text of either kind; a value that is neither goes through QVariant::toString.
QString plainOf(const QVariant &text)
{
    if (QNNode::isAttributedStringValue(text))
        return text.value<platform::AttributedString>().string();
    return text.toString();
}

} // namespace

QNTreeScannerSeed::~QNTreeScannerSeed() = default;

QVariant QNTreeScannerSeed::numberLabelByItem(const QNNodeRef &item) const
{
    // Made lazily inside a const method, which is why the pointer is mutable.
    if (!m_numberLabels)
        m_numberLabels = std::make_shared<QNNumberLabelReader>();
    const QString label = m_numberLabels->numberLabelByItem(item);
    // A null QString from the reader means the item has no label and becomes an invalid QVariant,
    // which the attributed seed's numberStringByItem tests with isNull.
    return label.isNull() ? QVariant() : QVariant(label);
}

std::int64_t QNTreeScannerSeed::lengthOfString(const QVariant &text)
{
    // A null variant counts as zero length before any type test is made.
    if (text.isNull())
        return 0;
    if (QNNode::isAttributedStringValue(text))
        return text.value<platform::AttributedString>().length();
    return text.toString().size();
}

// Plain seed -----------------------------------------------------------------

QVariant QNTreeScannerSeedForString::titleStringByItem(const QNNodeRef &item) const
{
    return QNTree::stringForKeyByItem(TitleKey, item);
}

QVariant QNTreeScannerSeedForString::noteStringByItem(const QNNodeRef &item) const
{
    return QNTree::stringForKeyByItem(NoteKey, item);
}

QVariant QNTreeScannerSeedForString::numberStringByItem(const QNNodeRef &item) const
{
    // The plain seed hands back the label text with no attributes.
    return numberLabelByItem(item);
}

void QNTreeScannerSeedForString::stringAppendString(QVariant &target, const QVariant &piece) const
{
    QString text = target.toString();
    target = QVariant(); // drop the variant's reference so the append does not copy
    // plainOf lets an attributed piece be appended by its characters alone.
    text.append(plainOf(piece));
    target = text;
}

QVariant QNTreeScannerSeedForString::stringSubstringWithRange(const QVariant &source, platform::Range range) const
{
    // Works on the characters only, so an attributed source loses its attributes and the result is
    // always a QString.
    return plainOf(source).mid(range.location, range.length);
}

void QNTreeScannerSeedForString::appendString(const QVariant &piece)
{
    // A QString piece is read straight from the variant's storage instead of through a converted
    // copy; other kinds go through plainOf.
    if (piece.metaType().id() == QMetaType::QString)
        m_string.append(*static_cast<const QString *>(piece.constData()));
    else
        m_string.append(plainOf(piece));
}

void QNTreeScannerSeedForString::deleteCharactersInRange(platform::Range range)
{
    m_string.remove(range.location, range.length);
}

// Attributed seed ---------------------------------------------------------------

const platform::AttributedString::Attributes &QNTreeScannerSeedForAttributedString::numberLabelAttributes()
{
    // Function-local static: built on the first call and reused by every attributed seed after
    // that.
    static const platform::AttributedString::Attributes attributes = {
        {platform::FontAttributeName, QVariant::fromValue(platform::Font::systemFontOfSize(10))},
        {platform::ForegroundColorAttributeName, QVariant::fromValue(platform::Color::colorWithCalibratedWhite(0.5))},
        {platform::ParagraphStyleAttributeName, QVariant::fromValue(platform::ParagraphStyle::defaultParagraphStyle())},
    };
    return attributes;
}

const platform::AttributedString::Attributes &QNTreeScannerSeedForAttributedString::titleAttributes(qlonglong label) const
{
    // Attributes are cached per label number in the shared TextAttributes, so each label's
    // attributes are built once however many titles use them.
    auto it = m_textAttributes->titles.find(label);
    if (it == m_textAttributes->titles.end()) {
        std::optional<platform::Color> labelColor;
        // Label n takes element n - 1 of the label colours; label 0, or an entry that does not
        // convert to a Color, leaves the title uncoloured. Example: label 3 reads
        // m_labelColors[2].
        if (label > 0) {
            const QVariant color = m_labelColors.at(label - 1);
            if (color.canConvert<platform::Color>())
                labelColor = color.value<platform::Color>();
        }
        it = m_textAttributes->titles.insert(label, QNTree::titleStringAttributesWithLabelColor(labelColor));
    }
    return *it;
}

QVariant QNTreeScannerSeedForAttributedString::titleStringByItem(const QNNodeRef &item) const
{
    qlonglong n = 0;
    if (!m_labelColors.isEmpty()) {
        const QVariant label = item->dataForKey(LabelKey);
        bool ok = false;
        const qlonglong value = label.toLongLong(&ok);
        // n stays 0, the uncoloured key, when no colours are set or the label is missing, not a
        // number or outside 1 to the colour count; with seven colours a label of 8 is treated as
        // none. This range check keeps the at(label - 1) in titleAttributes in bounds.
        if (!label.isNull() && ok && value >= 1 && value <= m_labelColors.size())
            n = value;
    }
    return QVariant::fromValue(QNTree::attributedStringForKeyAttributesByItem(TitleKey, titleAttributes(n), item));
}

QVariant QNTreeScannerSeedForAttributedString::noteStringByItem(const QNNodeRef &item) const
{
    // The note attributes are fetched on first use and then kept in the shared block for every
    // later note.
    if (!m_textAttributes->note)
        m_textAttributes->note = QNTree::noteStringAttributes();
    return QVariant::fromValue(QNTree::attributedStringForKeyAttributesByItem(NoteKey, *m_textAttributes->note, item));
}

QVariant QNTreeScannerSeedForAttributedString::numberStringByItem(const QNNodeRef &item) const
{
    const QVariant label = numberLabelByItem(item);
    // An item with no label gives an invalid variant rather than an empty attributed string.
    if (label.isNull())
        return {};
    return QVariant::fromValue(platform::AttributedString(label.toString(), numberLabelAttributes()));
}

QVariant QNTreeScannerSeedForAttributedString::allotNewString() const
{
    return QVariant::fromValue(platform::AttributedString());
}

void QNTreeScannerSeedForAttributedString::stringAppendString(QVariant &target, const QVariant &piece) const
{
    // A plain target is first turned into an attributed string with the same characters and no
    // attributes.
    if (!QNNode::isAttributedStringValue(target))
        target = QVariant::fromValue(platform::AttributedString(target.toString()));
    // Appends in place: the variant is the only holder, so nothing is copied.
    auto *text = static_cast<platform::AttributedString *>(target.data());
    if (QNNode::isAttributedStringValue(piece))
        text->appendAttributedString(*static_cast<const platform::AttributedString *>(piece.constData()));
    else
        text->appendString(piece.toString());
}

QVariant QNTreeScannerSeedForAttributedString::stringSubstringWithRange(const QVariant &source, platform::Range range) const
{
    if (QNNode::isAttributedStringValue(source))
        return QVariant::fromValue(source.value<platform::AttributedString>().attributedSubstringFromRange(range));
    // A plain source gives an attributed string without attributes, cut to the same range.
    return QVariant::fromValue(platform::AttributedString(source.toString().mid(range.location, range.length)));
}

void QNTreeScannerSeedForAttributedString::appendString(const QVariant &piece)
{
    if (QNNode::isAttributedStringValue(piece))
        m_string.appendAttributedString(piece.value<platform::AttributedString>());
    else
        m_string.appendString(piece.toString());
}

void QNTreeScannerSeedForAttributedString::deleteCharactersInRange(platform::Range range)
{
    m_string.deleteCharactersInRange(range);
}

QVariant QNTreeScannerSeedForAttributedString::stringAsResult() const
{
    return QVariant::fromValue(m_string);
}
