// The document's side of its sheets and accessories: each is made on first use.
#include "app/WLDocument.h"

#include "app/WLExportAccessoryViewController.h"
#include "app/WLLabelPanelController.h"
#include "app/WLNumberingController.h"
#include "app/WLPageLayoutAccessoryViewController.h"
#include "app/WLPropertyController.h"
#include "model/QNExceptionController.h"
#include "model/QNStatisticsAnalyzer.h"
#include "platform/ui/Beep.h"
#include "platform/ui/Sheets.h"
#include "windows/WLWidgetController.h"
#include "windows/WLWindowController.h"

#include <QWidget>

namespace {

// The text typed in the open editors of the document's windows, by item:
// gathered once per count (one editor a window), so the count does not ask
// every window about every item.
class TypedText final : public QNStatisticsAnalyzerDelegate {
public:
    // Walks every tab of the document, asking both its tree and list controllers; a null tab or
    // controller is passed over. Each controller reports the item it edits, if any, and sets note
    // when the open editor holds that item's note rather than its title. The editor's current
    // string is kept with the item.
    explicit TypedText(const WLDocument &document)
    {
        for (WLWidgetController *widget : document.widgetControllers()) {
            if (!widget)
                continue;
            for (WLOutlineViewControlling *controller : {widget->treeViewController(), widget->listViewController()}) {
                if (!controller)
                    continue;
                bool note = false;
                const QNNodeRef item = controller->itemInEditing(&note);
                if (item)
                    m_typed.push_back({item.get(), note, controller->currentEditorString()});
            }
        }
    }
    // True once any controller reported an edited item, so an empty list tells the analyzer there
    // is nothing typed to look up.
    bool isEditingAnyItem() const override { return !m_typed.empty(); }
    // The typed title of the item when some window edits that title, else nothing.
    std::optional<QString> stringForTitleByItem(const QNStatisticsAnalyzer &, const QNNode &item) const override
    {
        return find(item, false);
    }
    std::optional<QString> stringForNoteByItem(const QNStatisticsAnalyzer &, const QNNode &item) const override
    {
        return find(item, true);
    }

private:
    // Matches by node address and by title or note, so an item whose note is edited gives nothing
    // for its title. If the same title is edited in two windows, the first recorded editor's text
    // wins.
    std::optional<QString> find(const QNNode &item, bool note) const
    {
        for (const Typed &typed : m_typed)
            if (typed.item == &item && typed.note == note)
                return typed.text;
        return std::nullopt;
    }
    struct Typed {
        // An address only: it is compared, never dereferenced.
        const QNNode *item;
        bool note;
        QString text;
    };
    std::vector<Typed> m_typed;
};

// The window the document's sheets attach to: its main window, else none.
QWidget *mainWindowOf(const WLDocument &document)
{
    // windowControllerForMainWindow already falls back to the root window controller, so a null
    // here means the document has no root window controller.
    WLWindowController *main = document.windowControllerForMainWindow();
    if (!main)
        main = document.windowController();
    // A controller whose window has not been loaded yields no window, so the command beeps rather
    // than loading it.
    return main && main->isWindowLoaded() ? main->window() : nullptr;
}

// A sheet that is up comes forward. Otherwise the root tab comes forward
// and the sheet shows on the main window; without one the command beeps.
template <class Controller>
void showSheet(WLDocument &document, Controller &controller, const std::function<void()> &prepare)
{
    if (controller.isSheetShown()) {
        controller.beginSheetOnWindow(nullptr);
        return;
    }
    // Done before the window is looked up, so the lookup sees the window that now shows the root
    // tab.
    document.showRootWidget();
    QWidget *window = mainWindowOf(document);
    if (!window) {
        platform::ui::beep();
        return;
    }
    // Runs only once the sheet is sure to show, so a command that beeps costs no preparation such
    // as a character count.
    if (prepare)
        prepare();
    controller.beginSheetOnWindow(window);
}

} // namespace

// Made with the document on first use and kept in the document's unique_ptr. Each later call
// returns the same controller, so its settings last as long as the document does.
WLExportAccessoryViewController &WLDocument::exportAccessoryViewController()
{
    if (!m_exportAccessory)
        m_exportAccessory = std::make_unique<WLExportAccessoryViewController>(*this);
    return *m_exportAccessory;
}

WLPageLayoutAccessoryViewController &WLDocument::pageLayoutAccessoryController()
{
    if (!m_pageLayoutAccessory)
        m_pageLayoutAccessory = std::make_unique<WLPageLayoutAccessoryViewController>(*this);
    return *m_pageLayoutAccessory;
}

WLPropertyController &WLDocument::propertyController()
{
    if (!m_propertyController)
        m_propertyController = std::make_unique<WLPropertyController>(*this);
    return *m_propertyController;
}

WLNumberingController &WLDocument::numberingController()
{
    if (!m_numberingController)
        m_numberingController = std::make_unique<WLNumberingController>(*this);
    return *m_numberingController;
}

// Reading a setting builds the accessory if it has not been made yet.
quint64 WLDocument::exportStringType()
{
    return exportAccessoryViewController().exportStringType();
}

// Bit 1 sets numbering, bit 2 sets indent and bit 4 sets note only; other bits are ignored. For
// example, type 5 turns numbering and note only on and indent off.
void WLDocument::setExportStringType(quint64 type)
{
    WLExportAccessoryViewController &accessory = exportAccessoryViewController();
    accessory.setValueForKey(bool(type & 1), WLExportAccessoryViewController::IncludeNumberingKey);
    accessory.setValueForKey(bool(type & 2), WLExportAccessoryViewController::IndentKey);
    accessory.setValueForKey(bool(type & 4), WLExportAccessoryViewController::NoteOnlyKey);
}

platform::StringEncoding WLDocument::exportEncoding()
{
    return exportAccessoryViewController().encodingAssistant().selectedEncoding();
}

// Goes through the accessory's encoding assistant, so the accessory is made on first use here too.
void WLDocument::setExportEncoding(platform::StringEncoding encoding)
{
    exportAccessoryViewController().encodingAssistant().selectEncoding(encoding);
}

// Returns zero when there is no tree or the analysis fails. The typed text is gathered afresh on
// each call, so what the editors hold now counts instead of the stored values. typed and analyzer
// are both locals, so the delegate pointer never outlives the call.
quint64 WLDocument::countCharacters() const
{
    QNTree *tree = m_dataSource ? m_dataSource->tree() : nullptr;
    if (!tree)
        return 0;
    TypedText typed(*this);
    QNStatisticsAnalyzer analyzer;
    analyzer.setDelegate(&typed);
    analyzer.setTree(tree);
    return analyzer.analyze() ? analyzer.numberOfCharacters() : 0;
}

// Viewing mode and the count are set each time the sheet is about to show, so a reopened sheet
// shows current values.
void WLDocument::showDocumentPropertySheet()
{
    showSheet(*this, propertyController(), [this] {
        propertyController().setIsInViewingMode(isInViewingMode());
        propertyController().setNumberOfCharacters(countCharacters());
    });
}

void WLDocument::showNumberingSheet()
{
    showSheet(*this, numberingController(), {});
}

void WLDocument::showLabelPanel()
{
    // The window resource is registered before the first panel controller is made; later calls
    // reuse that controller.
    if (!m_labelPanelController) {
        WLLabelPanelController::registerWindowResource();
        m_labelPanelController = std::make_unique<WLLabelPanelController>(*this);
        if (!m_labelPanelController)
            QNExceptionController::raiseWithString(QStringLiteral("can't allocate label panel"));
    }
    // The window is asked for first, so it exists before its title and labels are set. Each call
    // retitles the panel, reloads its labels and shows it again.
    m_labelPanelController->window();
    m_labelPanelController->synchronizeWindowTitleWithDocumentName();
    m_labelPanelController->reloadLabels();
    m_labelPanelController->showWindow();
}

// Sheets that are up end as Cancel, so what is typed in them is not committed.
void WLDocument::closeSheetsAndPanels()
{
    if (m_propertyController && m_propertyController->isSheetShown())
        m_propertyController->didEndSheet(platform::ui::ModalResponseCancel);
    if (m_numberingController && m_numberingController->isSheetShown())
        m_numberingController->didEndSheet(platform::ui::ModalResponseCancel);
    if (m_labelPanelController)
        m_labelPanelController->close();
}
