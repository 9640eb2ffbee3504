#pragma once

#include "outlineview/QNPrintingServices.h"
#include "platform/core/DelayedMessages.h"

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWidget;
class WLDocument;

// The document's print options: margins in centimetres (strings, as typed),
// the tree view fitting, colour or black and white, and the header and
// footer switches. The applied values are the document's (what printing and
// the file see); the page layout panel's controls edit a copy that becomes
// the applied values only when the panel ends with OK.
class WLPageLayoutAccessoryViewController : public QNPageLayoutAccessory {
public:
    static const QString TopMarginKey;
    static const QString BottomMarginKey;
    static const QString LeftMarginKey;
    static const QString RightMarginKey;
    static const QString TreeViewOptionKey;
    static const QString ColorOptionKey;
    static const QString PrintHeaderFooterKey;
    static const QString PrintHeaderFooterFileNameKey;
    static const QString PrintHeaderFooterTitleKey;
    static const QString PrintHeaderFooterDateAndTimeKey;
    static const QString PrintHeaderFooterPageNumberKey;
    // The keys above in the document file's names ("pageLayoutLeftMargin" is "printLeftMargin").
    static QString documentKeyForKey(const QString &key);
    static const QStringList &keys();
    // The centimetres a margin string starts with, when finite.
    static std::optional<double> scanMargin(const QVariant &margin);

    // The resource of the controls: four margin fields, the tree view and
    // colour pop-ups and the five header and footer check boxes.
    static const QString ViewResource;
    // Registers the program's builder of the controls unless one is there.
    static void registerViewResource();

    // Sets the initial values for every option the document does not hold yet.
    explicit WLPageLayoutAccessoryViewController(WLDocument &document);

    WLDocument &document() const { return m_document; }
    bool accepted() const { return m_accepted; }

    // Stores the value as applied and in the edited copy alike.
    void setValueForKey(const QVariant &value, const QString &key);
    QVariantMap values() const;
    // The copy the panel's controls edit.
    QVariant editedValueForKey(const QString &key) const { return m_edited.value(key); }
    void setEditedValueForKey(const QVariant &value, const QString &key) { m_edited.insert(key, value); }
    // A margin for the edited copy, taken only as the document would take it
    // (a finite number at the start, 0 to 10000); false leaves the old one.
    bool setEditedMarginForKey(const QVariant &margin, const QString &key);

    // The controls bound to the edited copy, made from the resource; nullptr
    // (and a log line) when there is none. The caller owns the view.
    std::unique_ptr<QWidget> loadView();
    QWidget *view() const { return m_view; }
    // Takes the text of every margin field into the edited copy; a field whose
    // text is refused shows the edited value again.
    void commitControls();
    // Shows the edited copy in the controls.
    void refreshControls();
    // Told when a control changed the edited copy.
    void setEditedValuesChangedHandler(std::function<void()> handler) { m_editedChanged = std::move(handler); }

    std::optional<QString> marginForKey(const QString &key) const;
    // Only a string starting with a finite number is taken, as typed.
    void setMarginForKey(const QVariant &margin, const QString &key);

    std::optional<QString> topMargin() const override { return marginForKey(TopMarginKey); }
    std::optional<QString> bottomMargin() const override { return marginForKey(BottomMarginKey); }
    std::optional<QString> leftMargin() const override { return marginForKey(LeftMarginKey); }
    std::optional<QString> rightMargin() const override { return marginForKey(RightMarginKey); }
    void setTopMargin(const QVariant &m) { setMarginForKey(m, TopMarginKey); }
    void setBottomMargin(const QVariant &m) { setMarginForKey(m, BottomMarginKey); }
    void setLeftMargin(const QVariant &m) { setMarginForKey(m, LeftMarginKey); }
    void setRightMargin(const QVariant &m) { setMarginForKey(m, RightMarginKey); }

    std::int32_t treeViewOption() const override;
    std::int32_t colorOption() const override;
    bool printHeaderFooter() const override;
    bool printHeaderFooterFileName() const override;
    bool printHeaderFooterTitle() const override;
    bool printHeaderFooterDateAndTime() const override;
    bool printHeaderFooterPageNumber() const override;
    void setTreeViewOption(std::int32_t value);
    void setColorOption(std::int32_t value);
    void setPrintHeaderFooter(bool value) { setValueForKey(value, PrintHeaderFooterKey); }
    void setPrintHeaderFooterFileName(bool value) { setValueForKey(value, PrintHeaderFooterFileNameKey); }
    void setPrintHeaderFooterTitle(bool value) { setValueForKey(value, PrintHeaderFooterTitleKey); }
    void setPrintHeaderFooterDateAndTime(bool value) { setValueForKey(value, PrintHeaderFooterDateAndTimeKey); }
    void setPrintHeaderFooterPageNumber(bool value) { setValueForKey(value, PrintHeaderFooterPageNumberKey); }

    // One showing of the page layout panel.
    void willAddOnPageLayout();
    void pageLayoutSheetReturnWithOK() { m_accepted = true; }
    // The panel ended: its outcome is taken at the next turn of the run loop.
    void didEndSheet();
    void appendIfNeeded();
    void append();
    void revert();

private:
    QVariant appliedValueForKey(const QString &key) const;
    bool boolOption(const QString &key, const char *missing) const;

    WLDocument &m_document;
    bool m_accepted = false;
    QVariantMap m_edited;
    QPointer<QWidget> m_view;
    std::function<void()> m_editedChanged;
    platform::Lifetime m_lifetime;
};
