#pragma once

#include "model/QNNode.h"
#include "platform/text/AttributedString.h"
#include "platform/core/Range.h"

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <QHash>

#include <cstdint>
#include <memory>
#include <optional>

class QNNumberLabelReader;

// Hides whether a layout writes plain or attributed text. Texts and pieces travel
// as QVariant holding a QString or a platform::AttributedString.
class QNTreeScannerSeed {
public:
    virtual ~QNTreeScannerSeed();

    // Colours of labels 1 to 7, in order (element n - 1 colours label n).
    const QVariantList &labelColors() const { return m_labelColors; }
    void setLabelColors(const QVariantList &colors) { m_labelColors = colors; }

    virtual bool isAttributed() const = 0;

    virtual QVariant titleStringByItem(const QNNodeRef &item) const = 0;
    virtual QVariant noteStringByItem(const QNNodeRef &item) const = 0;
    virtual QVariant numberStringByItem(const QNNodeRef &item) const = 0;
    virtual QVariant allotNewString() const = 0;
    virtual void stringAppendString(QVariant &target, const QVariant &piece) const = 0;
    virtual QVariant stringSubstringWithRange(const QVariant &source, platform::Range range) const = 0;
    virtual std::int64_t stringLength() const = 0;
    virtual void appendString(const QVariant &piece) = 0;
    virtual void deleteCharactersInRange(platform::Range range) = 0;
    virtual QVariant stringAsResult() const = 0;

    // Length of a text of either kind.
    static std::int64_t lengthOfString(const QVariant &text);

protected:
    // The item's number label, none when it has none. Items come in display order,
    // so each label is made from the one before.
    QVariant numberLabelByItem(const QNNodeRef &item) const;

    QVariantList m_labelColors;

private:
    mutable std::shared_ptr<QNNumberLabelReader> m_numberLabels; // made on first use
};

class QNTreeScannerSeedForString : public QNTreeScannerSeed {
public:
    bool isAttributed() const override { return false; }

    QVariant titleStringByItem(const QNNodeRef &item) const override;
    QVariant noteStringByItem(const QNNodeRef &item) const override;
    QVariant numberStringByItem(const QNNodeRef &item) const override;
    QVariant allotNewString() const override { return QString(); }
    void stringAppendString(QVariant &target, const QVariant &piece) const override;
    QVariant stringSubstringWithRange(const QVariant &source, platform::Range range) const override;
    std::int64_t stringLength() const override { return m_string.size(); }
    void appendString(const QVariant &piece) override;
    void deleteCharactersInRange(platform::Range range) override;
    QVariant stringAsResult() const override { return m_string; }

    const QString &string() const { return m_string; }

private:
    QString m_string;
};

class QNTreeScannerSeedForAttributedString : public QNTreeScannerSeed {
public:
    bool isAttributed() const override { return true; }

    // With label colours and a label n, the title attributes carry colour n - 1.
    QVariant titleStringByItem(const QNNodeRef &item) const override;
    QVariant noteStringByItem(const QNNodeRef &item) const override;
    QVariant numberStringByItem(const QNNodeRef &item) const override;
    QVariant allotNewString() const override;
    // A plain piece takes the attributes of the character before it; an attributed
    // piece keeps its own.
    void stringAppendString(QVariant &target, const QVariant &piece) const override;
    QVariant stringSubstringWithRange(const QVariant &source, platform::Range range) const override;
    std::int64_t stringLength() const override { return m_string.length(); }
    void appendString(const QVariant &piece) override;
    void deleteCharactersInRange(platform::Range range) override;
    QVariant stringAsResult() const override;

    const platform::AttributedString &string() const { return m_string; }

    // The default title and note attributes come from the settings. They are read
    // once per seed and may be handed to the other seeds of the same conversion.
    struct TextAttributes {
        std::optional<platform::AttributedString::Attributes> note;
        QHash<qlonglong, platform::AttributedString::Attributes> titles; // by label, 0 for none
    };
    const std::shared_ptr<TextAttributes> &textAttributes() const { return m_textAttributes; }
    void setTextAttributes(std::shared_ptr<TextAttributes> attributes) { m_textAttributes = std::move(attributes); }

    // The number label attributes: the row cells' small grey font with the default
    // paragraph style. Built once per process.
    static const platform::AttributedString::Attributes &numberLabelAttributes();

private:
    const platform::AttributedString::Attributes &titleAttributes(qlonglong label) const;

    platform::AttributedString m_string;
    std::shared_ptr<TextAttributes> m_textAttributes = std::make_shared<TextAttributes>();
};
