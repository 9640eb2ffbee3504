#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

// How the automatic number in front of an item's title is made from the
// item's position and its parent's label. One concrete class per kind of
// number, chosen by a number type code; the Harvard format holds one format
// per depth. Formats are values: built once, then only read (copy() before
// changing a shared one).
class QNNumberLabelFormat {
public:
    enum NumberType : quint64 {
        ArabicNumeralType = 1,
        BigRomanNumeralType = 2,
        SmallRomanNumeralType = 3,
        BigAlphabetType = 4,
        SmallAlphabetType = 5,
        NoneType = 6,
        HarvardType = 1024,
    };

    virtual ~QNNumberLabelFormat();

    // A new format of the concrete class for the code; any other code raises
    // "format number type is unacceptable.".
    static std::shared_ptr<QNNumberLabelFormat> initWithNumberType(quint64 numberType);

    // Formats read from settings and documents. Data from a file may be
    // anything, so a dictionary whose "numberType" is missing, not a number
    // or unknown gives no format (the last two are logged) instead of raising.
    static std::shared_ptr<QNNumberLabelFormat> numberLabelFormatWithDictionary(const QVariantMap &dictionary);
    static std::shared_ptr<QNNumberLabelFormat> numberLabelFormatWithArray(const QVariantList &array);

    // The code of the receiver's class; classes without one raise "NO number type.".
    virtual quint64 numberType() const;

    QString prefix() const { return m_prefix; }
    void setPrefix(const QString &prefix) { m_prefix = prefix; }
    QString suffix() const { return m_suffix; }
    void setSuffix(const QString &suffix) { m_suffix = suffix; }
    QString separator() const { return m_separator; }
    void setSeparator(const QString &separator) { m_separator = separator; }
    bool isShowAncestorNumber() const { return m_showAncestorNumber; }
    void setIsShowAncestorNumber(bool show) { m_showAncestorNumber = show; }

    // The five keys of one format, unset strings written as "".
    QVariantMap dictionaryRepresentation() const;
    virtual QVariantList arrayRepresentation() const;

    // copyWithZone: a format of the same type with its own strings and flag.
    virtual std::shared_ptr<QNNumberLabelFormat> copy() const = 0;

    // The number alone for n >= 1.
    virtual QString numberLabelForInteger(quint64 n) const;
    // parentNumberLabel: null or empty when there is none.
    QString numberLabelWithParentNumberLabelItemIndexItemLevel(const QString &parentNumberLabel, quint64 itemIndex,
                                                               quint64 itemLevel) const;
    // The same label made in place: `label` holds the parent's label and is turned
    // into the item's. With ancestors shown a label is as long as its item is deep,
    // so a walk down the outline extends one label instead of copying it per item.
    // Answers where the separator and number went into the parent's label, or -1
    // when the label was made afresh without it.
    virtual qsizetype makeNumberLabelFromParentNumberLabel(QString &label, quint64 itemIndex, quint64 itemLevel) const;
    // Whether the label at the level can take in the parent's label.
    virtual bool usesParentNumberLabelAtLevel(quint64 itemLevel) const;
    bool needsPrefixWithParentNumberLabel(const QString &parentNumberLabel) const;
    bool needsSuffixWithParentNumberLabel(const QString &parentNumberLabel) const;
    QString preview() const;

    // Levels of a Harvard format; the simple formats have none.
    virtual void addNumberLabelFormat(std::shared_ptr<QNNumberLabelFormat> format);
    virtual quint64 countOfNumberLabelFormat() const;
    virtual std::shared_ptr<QNNumberLabelFormat> numberLabelFormatForLevel(quint64 level) const;

    static constexpr const char *PrefixKey = "prefix";
    static constexpr const char *SuffixKey = "suffix";
    static constexpr const char *NumberTypeKey = "numberType";
    static constexpr const char *SeparatorKey = "separator";
    static constexpr const char *ShowAncestorNumberKey = "showAncestorNumber";

protected:
    QNNumberLabelFormat() = default; // commonInit: strings unset, ancestors shown
    QNNumberLabelFormat(const QNNumberLabelFormat &) = default;
    QNNumberLabelFormat &operator=(const QNNumberLabelFormat &) = default;

private:
    QString m_prefix;
    QString m_suffix;
    QString m_separator;
    bool m_showAncestorNumber = true;
};

class QNNumberLabelFormatArabicNumeral : public QNNumberLabelFormat {
public:
    QNNumberLabelFormatArabicNumeral() = default;
    quint64 numberType() const override { return ArabicNumeralType; }
    std::shared_ptr<QNNumberLabelFormat> copy() const override;
    QString numberLabelForInteger(quint64 n) const override;
};

class QNNumberLabelFormatRomanNumeral : public QNNumberLabelFormat {
public:
    // Digit tables indexed by the decimal digit; empty in this abstract class.
    virtual const QStringList &ones() const;
    virtual const QStringList &tens() const;
    virtual const QStringList &hundreds() const;
    virtual const QStringList &thousands() const;
    QString numberLabelForInteger(quint64 n) const override;

protected:
    QNNumberLabelFormatRomanNumeral() = default;
};

class QNNumberLabelFormatBigRomanNumeral : public QNNumberLabelFormatRomanNumeral {
public:
    QNNumberLabelFormatBigRomanNumeral() = default;
    quint64 numberType() const override { return BigRomanNumeralType; }
    std::shared_ptr<QNNumberLabelFormat> copy() const override;
    const QStringList &ones() const override;
    const QStringList &tens() const override;
    const QStringList &hundreds() const override;
    const QStringList &thousands() const override;
};

class QNNumberLabelFormatSmallRomanNumeral : public QNNumberLabelFormatRomanNumeral {
public:
    QNNumberLabelFormatSmallRomanNumeral() = default;
    quint64 numberType() const override { return SmallRomanNumeralType; }
    std::shared_ptr<QNNumberLabelFormat> copy() const override;
    const QStringList &ones() const override;
    const QStringList &tens() const override;
    const QStringList &hundreds() const override;
    const QStringList &thousands() const override;
};

class QNNumberLabelFormatAlphabet : public QNNumberLabelFormat {
public:
    // The 26 letters in order; empty in this abstract class.
    virtual const QStringList &alphabets() const;
    QString numberLabelForInteger(quint64 n) const override;

protected:
    QNNumberLabelFormatAlphabet() = default;
};

class QNNumberLabelFormatBigAlphabet : public QNNumberLabelFormatAlphabet {
public:
    QNNumberLabelFormatBigAlphabet() = default;
    quint64 numberType() const override { return BigAlphabetType; }
    std::shared_ptr<QNNumberLabelFormat> copy() const override;
    const QStringList &alphabets() const override;
};

class QNNumberLabelFormatSmallAlphabet : public QNNumberLabelFormatAlphabet {
public:
    QNNumberLabelFormatSmallAlphabet() = default;
    quint64 numberType() const override { return SmallAlphabetType; }
    std::shared_ptr<QNNumberLabelFormat> copy() const override;
    const QStringList &alphabets() const override;
};

class QNNumberLabelFormatNone : public QNNumberLabelFormat {
public:
    QNNumberLabelFormatNone() = default;
    quint64 numberType() const override { return NoneType; }
    std::shared_ptr<QNNumberLabelFormat> copy() const override;
    QString numberLabelForInteger(quint64 n) const override;
};

// One level format per depth, level 0 (top-level items) first. Its own
// prefix, suffix and separator are unused and not stored; its own flag is
// read only by preview().
class QNNumberLabelFormatHarvard : public QNNumberLabelFormat {
public:
    QNNumberLabelFormatHarvard() = default;
    quint64 numberType() const override { return HarvardType; }
    // The copy has its own list; the level formats are shared with the source.
    std::shared_ptr<QNNumberLabelFormat> copy() const override;
    QVariantList arrayRepresentation() const override;
    qsizetype makeNumberLabelFromParentNumberLabel(QString &label, quint64 itemIndex, quint64 itemLevel) const override;
    bool usesParentNumberLabelAtLevel(quint64 itemLevel) const override;

    const std::vector<std::shared_ptr<QNNumberLabelFormat>> &numberLabelFormats() const { return m_formats; }
    void addNumberLabelFormat(std::shared_ptr<QNNumberLabelFormat> format) override;
    quint64 countOfNumberLabelFormat() const override { return m_formats.size(); }
    std::shared_ptr<QNNumberLabelFormat> numberLabelFormatForLevel(quint64 level) const override;

private:
    std::vector<std::shared_ptr<QNNumberLabelFormat>> m_formats;
};
