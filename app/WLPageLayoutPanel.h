#pragma once

#include "platform/print/PrintInfo.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QSpinBox;
class QVBoxLayout;

// Page Setup: paper, orientation and scale over a copy of a print info, with
// the document's accessory below them. Named "pageLayoutPanel"; its controls
// are "paperSizePopUp", "orientationPopUp", "scaleField" and "scaleNote", and
// "roomNote" says why OK was refused.
class WLPageLayoutPanel final : public QDialog {
public:
    explicit WLPageLayoutPanel(const platform::PrintInfo &printInfo, QWidget *parent = nullptr);

    // The accessory goes below the panel's own controls; the panel owns it.
    void addAccessoryView(std::unique_ptr<QWidget> view);
    QWidget *accessoryView() const { return m_accessory; }

    // The print info as the controls set it.
    platform::PrintInfo printInfo() const;

    // With the tree view fitted to the paper the fitted scale replaces the
    // one set here: the scale control is then disabled, and says why.
    void setScaleApplies(bool applies);

    // Asked before OK ends the panel: committing what is being typed, then
    // a reason to refuse it (empty: accepted) for the print info as set.
    void setAcceptCheck(std::function<QString(const platform::PrintInfo &)> check) { m_check = std::move(check); }

    // The paper sizes offered: the named sizes in portrait points.
    static QList<std::pair<QString, QSizeF>> namedPaperSizes();

    void done(int result) override;

private:
    void selectPaper(QSizeF portrait);

    platform::PrintInfo m_printInfo;
    QComboBox *m_paper = nullptr;
    QComboBox *m_orientation = nullptr;
    QSpinBox *m_scale = nullptr;
    QLabel *m_scaleNote = nullptr;
    QLabel *m_roomNote = nullptr;
    QVBoxLayout *m_layout = nullptr;
    QWidget *m_accessory = nullptr;
    std::function<QString(const platform::PrintInfo &)> m_check;
};
