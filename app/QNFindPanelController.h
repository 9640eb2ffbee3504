#pragma once

#include "model/QNNode.h"
#include "platform/core/Range.h"
#include "platform/ui/Responder.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <QString>

#include <cstdint>
#include <memory>

class QNDataSource;
class QNTreeView;
class QNTreeViewController;
class WLDocument;
class WLWindowController;

namespace platform::ui {
class Panel;
class Window;
}

// The one find panel of the application: searches every title and note of
// the main window's document in document order, forwards or backwards, shows
// a match by editing it in place with the match selected, and replaces the
// editor's selection or every occurrence at once. The target (main window,
// its selected tab and that tab's main view) is read afresh on every call.
class QNFindPanelController : public QObject, public platform::ui::Responder {
    Q_OBJECT
public:
    enum Direction { DirectionNext = 1, DirectionPrevious = 2 };
    // Replace All refuses to grow the document's text past this many UTF-16
    // units in total: beyond it one short replacement asks for gigabytes.
    static constexpr std::int64_t MaximumReplaceAllGrowth = std::int64_t(256) << 20;

    static QString resourceName() { return QStringLiteral("QNFindPanel"); }
    // Registers the panel's builder (once).
    static void registerResources();

    // Made on first request (under a lock), lives until the application ends.
    static QNFindPanelController *sharedFindPanelController();
    // Deletes the shared controller and its panel (tests).
    static void resetSharedFindPanelController();
    QNFindPanelController *copyWithZone() { return this; }
    // What the application's Find menu items target: it makes the shared
    // controller only when one of them is chosen.
    static platform::ui::Responder *menuTarget();

    ~QNFindPanelController() override;

    QWidget *window() const { return m_window.data(); }
    platform::ui::Panel *panel() const { return m_panel; }
    QLineEdit *searchTextField() const { return m_searchTextField; }
    QLineEdit *replaceTextField() const { return m_replaceTextField; }
    QLabel *messageTextField() const { return m_messageTextField; }
    QCheckBox *ignoreCaseCheckbox() const { return m_ignoreCaseCheckbox; }
    QCheckBox *wrapCheckbox() const { return m_wrapCheckbox; }
    QPushButton *nextButton() const { return m_nextButton; }

    // Actions (the panel's buttons and the application's menu).
    void showFindPanel(const platform::ui::Sender &sender);
    void findNext(const platform::ui::Sender &sender);
    void findPrevious(const platform::ui::Sender &sender);
    void replace(const platform::ui::Sender &sender);
    void replaceAll(const platform::ui::Sender &sender);
    void replaceAndFind(const platform::ui::Sender &sender);

    // Replace All changes the target document, where it is judged.
    platform::ui::ActionChange changeMadeByAction(const QString &action) const override;

    // Hides the message after a find that succeeded, shows it after one that failed.
    void showMessageText(bool found);
    // YES when a match was found and selected.
    bool findWithDirection(int direction);
    // The position a find starts from.
    void searchedItemInNoteIndexWithDerection(QNNodeRef *item, bool *inNote, std::int64_t *index, int direction);
    // The range of the match ({NotFound, 0} for none); item and inNote then
    // tell where it is.
    platform::Range searchNextStringFromItemInNoteIndex(const QString &string, QNNodeRef *item, bool *inNote,
                                                        std::int64_t index);
    platform::Range searchPrevStringFromItemInNoteIndex(const QString &string, QNNodeRef *item, bool *inNote,
                                                        std::int64_t index);
    // Shows the item in the tab nearest to it and edits the title or note with
    // the range selected.
    void selectStringAtItemInNoteWithRange(const QNNodeRef &item, bool inNote, platform::Range range);
    // Replaces the editor's selection as typing.
    void replace();
    // Replaces every occurrence in every title and note, one undo step.
    void replaceAll();
    void endEditingDocument(WLDocument *document);
    void reloadDocument(WLDocument *document);

    // The main view of the main document window, and its document.
    QNTreeView *mainTreeView() const;
    WLDocument *targetDocument() const;
    unsigned searchOptions() const;
    bool isSearchWrap() const;
    bool isIgnoreCase() const;
    QString searchString() const;
    QString replaceString() const;

private:
    QNFindPanelController();
    WLWindowController *targetWindowController() const;
    platform::ui::Window *targetWindow() const;
    QNTreeViewController *targetViewController() const;
    // After a replacement of all: the document shown again with the selection it had.
    void showReplacedDocument(WLDocument *document, QNTreeView *view, std::int64_t selectedIndex,
                              std::int64_t selectedColumn);

    QPointer<QWidget> m_window;
    platform::ui::Panel *m_panel = nullptr;
    QPointer<QLineEdit> m_searchTextField;
    QPointer<QLineEdit> m_replaceTextField;
    QPointer<QLabel> m_messageTextField;
    QPointer<QCheckBox> m_ignoreCaseCheckbox;
    QPointer<QCheckBox> m_wrapCheckbox;
    QPointer<QPushButton> m_nextButton;
};
