/*
 * Builds a Page Setup dialog over a copy of a print info: a paper pop-up of Qt's named page sizes
 * in portrait points, an orientation pop-up and a percentage scale field, with an optional
 * accessory widget between this form and the buttons. printInfo() rebuilds the copy from the
 * controls: it turns the paper to landscape when that is chosen and divides the percentage back
 * into a factor. done() intercepts OK. When an accept check is set, it runs the check on the
 * rebuilt print info and keeps the dialog open, showing the reason in the room note, until the
 * check returns an empty string. setScaleApplies switches between the scale field and its
 * explanatory note.
 */
#include "app/WLPageLayoutPanel.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPageSize>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cmath>

using platform::PrintInfo;

namespace {

// Scale bounds in percent. The constructor clamps the stored factor into them, so a factor of
// 0.004 (0.4, rounded to 0) shows as 1 %.
constexpr int MinimumScale = 1;
constexpr int MaximumScale = 10000;

// Swaps the sides when the size is wider than tall, so 842 × 595 becomes 595 × 842; a square or
// portrait size is returned unchanged.
QSizeF portrait(QSizeF size)
{
    return size.width() > size.height() ? size.transposed() : size;
}

} // namespace

QList<std::pair<QString, QSizeF>> WLPageLayoutPanel::namedPaperSizes()
{
    // Built once, on the first call, as a function-local static, and the same list is returned
    // afterwards.
    static const QList<std::pair<QString, QSizeF>> sizes = [] {
        QList<std::pair<QString, QSizeF>> list;
        // Walks every page size id from 0 through LastPageSize. Custom is skipped, because the
        // panel adds its own custom entry in selectPaper.
        for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
            const auto pageId = QPageSize::PageSizeId(id);
            if (pageId == QPageSize::Custom)
                continue;
            // Stored in portrait, so selectPaper can match a size whatever its orientation and
            // printInfo can turn it afterwards.
            list.append({QPageSize::name(pageId), portrait(QSizeF(QPageSize::sizePoints(pageId)))});
        }
        return list;
    }();
    return sizes;
}

WLPageLayoutPanel::WLPageLayoutPanel(const PrintInfo &printInfo, QWidget *parent)
    : QDialog(parent), m_printInfo(printInfo)
{
    setObjectName(QStringLiteral("pageLayoutPanel"));
    setWindowTitle(QStringLiteral("Page Setup"));
    m_layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_paper = new QComboBox(this);
    m_paper->setObjectName(QStringLiteral("paperSizePopUp"));
    // Each item's data is its portrait size in points; selectPaper compares against it and
    // printInfo reads it back.
    for (const auto &[name, size] : namedPaperSizes())
        m_paper->addItem(name, size);
    form->addRow(QStringLiteral("&Paper size:"), m_paper);
    m_orientation = new QComboBox(this);
    m_orientation->setObjectName(QStringLiteral("orientationPopUp"));
    // Index 0 is portrait and 1 is landscape; the constructor and printInfo both depend on this
    // order.
    m_orientation->addItems({QStringLiteral("Portrait"), QStringLiteral("Landscape")});
    form->addRow(QStringLiteral("Orie&ntation:"), m_orientation);
    m_scale = new QSpinBox(this);
    m_scale->setObjectName(QStringLiteral("scaleField"));
    m_scale->setRange(MinimumScale, MaximumScale);
    m_scale->setSuffix(QStringLiteral(" %"));
    form->addRow(QStringLiteral("&Scale:"), m_scale);
    m_scaleNote = new QLabel(QStringLiteral("The columns view is fitted to the paper, which sets its scale."), this);
    m_scaleNote->setObjectName(QStringLiteral("scaleNote"));
    m_scaleNote->setWordWrap(true);
    // Hidden until setScaleApplies(false) shows it in place of a usable scale field.
    m_scaleNote->hide();
    form->addRow(QString(), m_scaleNote);
    m_layout->addLayout(form);

    // Its text and visibility are set by done() when the accept check refuses OK.
    m_roomNote = new QLabel(this);
    m_roomNote->setObjectName(QStringLiteral("roomNote"));
    m_roomNote->setWordWrap(true);
    m_roomNote->setStyleSheet(QStringLiteral("color: #b00000"));
    m_roomNote->hide();
    m_layout->addWidget(m_roomNote);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Both buttons end up in done(), which is where the accept check runs.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    m_layout->addWidget(buttons);

    // The paper is matched in portrait form and the orientation is set separately, so landscape A4
    // (842 × 595) still selects the A4 entry.
    selectPaper(portrait(printInfo.paperSize()));
    m_orientation->setCurrentIndex(printInfo.orientation() == PrintInfo::Orientation::Landscape ? 1 : 0);
    // Factor to percent, rounded and clamped: a factor of 1.25 shows as 125 %.
    m_scale->setValue(int(std::clamp<double>(std::round(printInfo.scalingFactor() * 100), MinimumScale, MaximumScale)));
}

void WLPageLayoutPanel::selectPaper(QSizeF size)
{
    for (int i = 0; i < m_paper->count(); ++i) {
        const QSizeF named = m_paper->itemData(i).toSizeF();
        // A tolerance of 0.5 pt on each side lets sizes that differ only by rounding match a named
        // one; when two names share a size, the first in the list wins.
        if (std::abs(named.width() - size.width()) < 0.5 && std::abs(named.height() - size.height()) < 0.5) {
            m_paper->setCurrentIndex(i);
            return;
        }
    }
    // A size no name matches stays as it is, in points.
    m_paper->insertItem(0, QStringLiteral("Custom (%1 \u00d7 %2 pt)").arg(size.width()).arg(size.height()), size);
    // The custom entry is inserted at the top and selected.
    m_paper->setCurrentIndex(0);
}

void WLPageLayoutPanel::addAccessoryView(std::unique_ptr<QWidget> view)
{
    // A null view leaves the panel unchanged.
    if (!view)
        return;
    // Ownership passes from the unique_ptr to the dialog's object tree, which deletes the
    // accessory with the panel.
    m_accessory = view.release();
    m_accessory->setParent(this);
    // Index 1 places the accessory after the form layout and before the room note and the buttons.
    m_layout->insertWidget(1, m_accessory);
    // Tab goes through the controls as they stand, the accessory's before the buttons.
    QWidget *previous = m_scale;
    // Every descendant that takes Tab focus is chained after the scale field, in the order
    // findChildren returns them.
    for (QWidget *child : m_accessory->findChildren<QWidget *>()) {
        if (child->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(previous, child);
            previous = child;
        }
    }
}

PrintInfo WLPageLayoutPanel::printInfo() const
{
    // Starts from the copy given at construction, so any field the panel does not edit keeps its
    // value.
    PrintInfo info = m_printInfo;
    QSizeF paper = m_paper->currentData().toSizeF();
    if (!paper.isEmpty()) {
        // The stored size is portrait, so landscape swaps it: 595 × 842 becomes 842 × 595.
        if (m_orientation->currentIndex() == 1)
            paper.transpose();
        info.setPaperSize(paper);
        // A square sheet keeps the orientation chosen.
        info.setOrientation(m_orientation->currentIndex() == 1 ? PrintInfo::Orientation::Landscape
                                                               : PrintInfo::Orientation::Portrait);
    }
    // 125 % becomes a factor of 1.25.
    info.setScalingFactor(m_scale->value() / 100.0);
    return info;
}

void WLPageLayoutPanel::setScaleApplies(bool applies)
{
    // The disabled field keeps its value, and printInfo still returns it.
    m_scale->setEnabled(applies);
    m_scaleNote->setVisible(!applies);
}

void WLPageLayoutPanel::done(int result)
{
    // Only OK is checked; Cancel and any other result close the dialog at once.
    if (result == QDialog::Accepted && m_check) {
        const QString reason = m_check(printInfo());
        m_roomNote->setText(reason);
        m_roomNote->setVisible(!reason.isEmpty());
        // Returning without calling QDialog::done keeps the dialog open with the reason shown; an
        // accepted check hides the note again.
        if (!reason.isEmpty())
            return;
    }
    QDialog::done(result);
}
