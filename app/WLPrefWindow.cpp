// The preferences window: six panes over the shared defaults controller. A
// control sets the pending "values.KEY" (documents show it at once); OK saves
// every pending value, Cancel drops them, and closing otherwise keeps them.
#include "app/WLDialogButtons.h"
#include "app/WLPrefController.h"

#include "app/WLCharacterEncodingMenuAssistant.h"
#include "app/WLDocument.h"
#include "app/WLDocumentController.h"
#include "app/WLLabelPanelController.h"
#include "app/WLNumberingController.h"
#include "model/QNExceptionController.h"
#include "model/WLPrefDefaults.h"
#include "model/WLUIString.h"
#include "platform/core/Log.h"
#include "platform/settings/DefaultsController.h"
#include "platform/ui/Bindings.h"
#include "platform/settings/UserDefaults.h"
#include "platform/settings/ValueTransformer.h"
#include "platform/text/TextEncodings.h"
#include "platform/ui/ColorWell.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/TabView.h"
#include "platform/ui/Toolbar.h"
#include "platform/ui/Window.h"
#include "platform/ui/WindowResources.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

// Used both as the builder's registration name and as the dialog's object name in
// buildPreferences.
const QString WLPrefController::WindowResource = QStringLiteral("WLPreference");

namespace {

using namespace WLPrefKey;

// The key of each encoding row that holds the numeric encoding; ok() stores this value, and
// adjustTextEncodingSelectionWithDefault matches it.
const QString EncodingKey = QStringLiteral("StringEncoding");
// The key of each row's display name; the list shows this column and sorts by it.
const QString EncodingNameKey = QStringLiteral("NameOfStringEncoding");

platform::DefaultsController &defaults()
{
    return platform::DefaultsController::sharedUserDefaultsController();
}

// Every binding and every write below goes through this key path, so all of them reach the
// controller's pending values rather than the stored ones.
QString values(const QString &key)
{
    return WLPrefKey::valuesKeyPath(key);
}

// One check box: its key serves both as the box's object name and as the defaults key it is bound
// to.
struct Switch {
    QLatin1String key;
    const char *title;
    // No engine does it: shown, disabled, still reverted.
    bool available = true;
};

// The array order is the order on screen. The entries marked false are shown disabled but are
// still bound and reverted.
const Switch GeneralSwitches[] = {
    {IsContinuousSpellCheckingEnabled, "Check spelling while typing"},
    {IsGrammarCheckingEnabled, "Check grammar with spelling", false},
    {IsAutomaticSpellingCorrectionEnabled, "Correct spelling automatically", false},
    {IsSmartInsertDeleteEnabled, "Smart copy and paste"},
    {IsAutomaticQuoteSubstitutionEnabled, "Smart quotes"},
    {IsAutomaticDashSubstitutionEnabled, "Smart dashes"},
    {IsAutomaticLinkDetectionEnabled, "Smart links"},
    {IsAutomaticDataDetectionEnabled, "Data detectors", false},
    {IsAutomaticTextReplacementEnabled, "Text replacement"},
};

// These keys are bound and reverted the same way as the general switches.
const Switch KeyboardSwitches[] = {
    {RemoveItemInEditingByDeleteKey, "Delete removes an empty item being edited"},
    {InteritemMovementInEditingByArrowKey, "Arrow keys move between items while editing"},
    {CarriageReturnByReturnKey, "Return starts a new line in a title"},
    {AddChildOutlineStyleInHierarchyByReturnKey, "Return adds a child in outline style"},
    {IndentByTabKey, "Tab indents, Shift-Tab outdents"},
};

// Turns Latin-1 key constants into the QStringList that revertKeys takes.
QStringList keysOf(std::initializer_list<QLatin1String> keys)
{
    QStringList list;
    for (const QLatin1String key : keys)
        list << QString(key);
    return list;
}

// N is deduced from the array, so each switch table serves building, binding and reverting alike.
template <std::size_t N>
QStringList switchKeys(const Switch (&switches)[N])
{
    QStringList list;
    for (const Switch &s : switches)
        list << QString(s.key);
    return list;
}

// The toolbar's pictures, drawn here.
platform::Image paneImage(const QString &identifier)
{
    // A 32-point transparent square. The final else branch draws the importExport picture and also
    // any unknown identifier.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(70, 70, 70), 2));
    if (identifier == QLatin1String("general")) {
        painter.setBrush(QColor(170, 170, 180));
        painter.drawEllipse(QRectF(6, 6, 20, 20));
        painter.drawEllipse(QRectF(12, 12, 8, 8));
    } else if (identifier == QLatin1String("keyboard")) {
        painter.setBrush(QColor(230, 230, 230));
        painter.drawRoundedRect(QRectF(3, 9, 26, 15), 3, 3);
        // Draws dots at x = 7, 12, 17 and 22, four keys in a row.
        for (int x = 7; x < 27; x += 5)
            painter.drawPoint(x, 14);
        painter.drawLine(9, 19, 23, 19);
    } else if (identifier == QLatin1String("display")) {
        painter.setFont(QFont(QStringLiteral("Serif"), 18, QFont::Bold));
        painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("A"));
    } else if (identifier == QLatin1String("prefNumbering")) {
        painter.setFont(QFont(QStringLiteral("Sans"), 9, QFont::Bold));
        painter.drawText(QRect(2, 2, 30, 14), Qt::AlignLeft, QStringLiteral("1."));
        painter.drawText(QRect(8, 16, 24, 14), Qt::AlignLeft, QStringLiteral("1.1"));
    } else if (identifier == QLatin1String("prefLabel")) {
        const QColor colors[] = {QColor(230, 80, 70), QColor(240, 190, 60), QColor(90, 170, 90)};
        for (int i = 0; i < 3; ++i) {
            painter.setBrush(colors[i]);
            painter.drawEllipse(QRectF(3 + i * 9, 10, 11, 11));
        }
    } else {
        painter.drawLine(6, 11, 24, 11);
        painter.drawLine(20, 7, 24, 11);
        painter.drawLine(26, 21, 8, 21);
        painter.drawLine(12, 25, 8, 21);
    }
    painter.end();
    return platform::Image::imageWithBitmap(pixmap.toImage());
}

QString paneLabel(const QString &identifier)
{
    // Labels come from WLUIString functions called at each lookup; an identifier not in the table
    // is returned as its own label.
    const std::pair<const char *, QString (*)()> labels[] = {
        {"general", WLUIString::general},           {"keyboard", WLUIString::keyboard},
        {"display", WLUIString::display},           {"prefNumbering", WLUIString::prefNumbering},
        {"prefLabel", WLUIString::prefLabel},       {"importExport", WLUIString::import_export}};
    for (const auto &[name, label] : labels)
        if (identifier == QLatin1String(name))
            return label();
    return identifier;
}

QCheckBox *addSwitch(QWidget *pane, QVBoxLayout *layout, const Switch &s)
{
    auto *box = new QCheckBox(QString::fromLatin1(s.title), pane);
    // The object name is the key, which is how bindControls finds the box again.
    box->setObjectName(QString(s.key));
    box->setEnabled(s.available);
    layout->addWidget(box);
    return box;
}

void addRevertButton(QWidget *pane, QVBoxLayout *layout, const QString &identifier)
{
    layout->addStretch();
    auto *row = new QHBoxLayout;
    row->addStretch();
    auto *button = new QPushButton(QStringLiteral("Restore Defaults"), pane);
    // Named "revert_" plus the pane identifier; awakeFromNib finds the button by this name to
    // connect it.
    button->setObjectName(QStringLiteral("revert_") + identifier);
    // With autoDefault off, Return in the dialog does not press this button.
    button->setAutoDefault(false);
    row->addWidget(button);
    layout->addLayout(row);
}

void buildGeneral(QWidget *pane, QVBoxLayout *layout)
{
    auto *form = new QFormLayout;
    auto *view = new QComboBox(pane);
    view->setObjectName(QString(NewDocumentViewDisplayed));
    // The item data are the stored values of this key: 0 for list and 1 for columns.
    view->addItem(QStringLiteral("List"), QVariant::fromValue<qulonglong>(0));
    view->addItem(QStringLiteral("Columns"), QVariant::fromValue<qulonglong>(1));
    form->addRow(QStringLiteral("New documents show:"), view);
    auto *format = new QComboBox(pane);
    format->setObjectName(QString(NewDocumentTextFormat));
    // 0 is rich text, the initial value; anything else plain.
    format->addItem(QStringLiteral("Rich text"), QVariant::fromValue<qulonglong>(0));
    format->addItem(QStringLiteral("Plain text"), QVariant::fromValue<qulonglong>(1));
    form->addRow(QStringLiteral("New documents use:"), format);
    layout->addLayout(form);
    for (const Switch &s : GeneralSwitches)
        addSwitch(pane, layout, s);
}

void buildKeyboard(QWidget *pane, QVBoxLayout *layout)
{
    for (const Switch &s : KeyboardSwitches)
        addSwitch(pane, layout, s);
}

void buildDisplay(QWidget *pane, QVBoxLayout *layout)
{
    auto *grid = new QGridLayout;
    const struct {
        QLatin1String font, color;
        const char *title;
        int tag;
    } rows[] = {{TextFont, TextColor, "Title:", 1}, {NoteFont, NoteColor, "Note:", 2}};
    for (int i = 0; i < 2; ++i) {
        grid->addWidget(new QLabel(QString::fromLatin1(rows[i].title), pane), i, 0);
        auto *name = new QLabel(pane);
        name->setObjectName(QString(rows[i].font) + QStringLiteral("Name"));
        name->setMinimumWidth(200);
        grid->addWidget(name, i, 1);
        auto *button = new QPushButton(QStringLiteral("Select\u2026"), pane);
        button->setObjectName(QString(rows[i].font) + QStringLiteral("Button"));
        // The tag is read from this property when the button is clicked.
        button->setProperty("tag", rows[i].tag);
        button->setAutoDefault(false);
        grid->addWidget(button, i, 2);
        auto *well = new platform::ui::ColorWell(pane);
        // Named by the colour key; bindControls binds it through the unarchiving transformer.
        well->setObjectName(QString(rows[i].color));
        grid->addWidget(well, i, 3);
    }
    grid->addWidget(new QLabel(QStringLiteral("Background:"), pane), 2, 0);
    auto *background = new platform::ui::ColorWell(pane);
    background->setObjectName(QString(BackgroundColor));
    grid->addWidget(background, 2, 3);
    layout->addLayout(grid);
}

void buildNumbering(QWidget *pane, QVBoxLayout *layout)
{
    auto *form = new QFormLayout;
    // These controls are not bound to the defaults: they edit m_editor, and only ok() writes the
    // numbering to the settings.
    WLNumberLabelFormatEditorControls::build(pane, form);
    layout->addLayout(form);
}

void buildLabels(QWidget *pane, QVBoxLayout *layout)
{
    auto *grid = new QGridLayout;
    // The label rows must carry the labelColor(n), labelName(n) and "labelImage" n object names
    // that bindControls looks up.
    WLLabelPanelController::buildLabelRows(pane, grid);
    layout->addLayout(grid);
    auto *draw = new QCheckBox(QStringLiteral("Draw titles in their label's colour"), pane);
    draw->setObjectName(QString(DrawTextWithLabelColor));
    layout->addWidget(draw);
}

void buildImportExport(QWidget *pane, QVBoxLayout *layout)
{
    layout->addWidget(new QLabel(QStringLiteral("Encoding of exported text:"), pane));
    auto *table = new QTableView(pane);
    // encodingTable() finds the table by this name; the table is read-only, and selection alone
    // chooses the encoding.
    table->setObjectName(QStringLiteral("textEncodingList"));
    table->horizontalHeader()->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setMinimumHeight(180);
    layout->addWidget(table);
    auto *detect = new QCheckBox(QStringLiteral("Detect the encoding of text files when opening them"), pane);
    detect->setObjectName(QString(UseEncodingAutoDetectionAtOpenTextFile));
    layout->addWidget(detect);
}

std::unique_ptr<QWidget> buildPreferences()
{
    auto window = std::make_unique<QDialog>();
    window->setObjectName(WLPrefController::WindowResource);
    window->setWindowTitle(QStringLiteral("Preferences"));
    // Non-modal, so documents stay usable while it is open and show the pending values.
    window->setModal(false);
    auto *layout = new QVBoxLayout(window.get());
    // Its items come from the controller.
    auto *toolbar = new QToolBar(window.get());
    toolbar->setObjectName(QStringLiteral("PrefToolbar"));
    auto *tabs = new platform::ui::TabView(window.get());
    tabs->setObjectName(QStringLiteral("tabView"));
    // Each pane ends with its Restore Defaults button.
    using Build = void (*)(QWidget *, QVBoxLayout *);
    const std::pair<QString, Build> panes[] = {{QStringLiteral("general"), buildGeneral},
                                                {QStringLiteral("keyboard"), buildKeyboard},
                                                {QStringLiteral("display"), buildDisplay},
                                                {QStringLiteral("prefNumbering"), buildNumbering},
                                                {QStringLiteral("prefLabel"), buildLabels},
                                                {QStringLiteral("importExport"), buildImportExport}};
    // The loop count matches the six entries of panes.
    for (int i = 0; i < 6; ++i) {
        const auto &[identifier, build] = panes[i];
        auto *item = new platform::ui::TabViewItem(identifier, tabs);
        item->setLabel(paneLabel(identifier));
        auto *pane = new QWidget(tabs);
        auto *paneLayout = new QVBoxLayout(pane);
        build(pane, paneLayout);
        // Added after the pane's own controls, so the stretch pushes the button to the bottom.
        addRevertButton(pane, paneLayout, identifier);
        item->setView(pane);
        tabs->addTabViewItem(item);
    }
    layout->addWidget(toolbar);
    layout->addWidget(tabs, 1);
    // awakeFromNib connects buttons named "okButton" and "cancelButton" when it finds them.
    addOKCancelButtons(window.get(), layout, false);
    return window;
}

} // namespace

// ---- Making it

void WLPrefController::registerWindowResource()
{
    // An already registered builder is kept rather than replaced.
    if (!platform::ui::WindowResources::hasResource(WindowResource))
        platform::ui::WindowResources::registerBuilder(WindowResource, buildPreferences);
}

const QStringList &WLPrefController::toolbarIdentifiers()
{
    // The order of the toolbar items; the tab view's panes are built in the same order.
    static const QStringList identifiers{QStringLiteral("general"),       QStringLiteral("keyboard"),
                                         QStringLiteral("display"),       QStringLiteral("prefNumbering"),
                                         QStringLiteral("prefLabel"),     QStringLiteral("importExport")};
    return identifiers;
}

std::unique_ptr<WLPrefController> WLPrefController::create()
{
    // Any exception from the constructor, including the one raised for a missing resource, becomes
    // a log line and a null result.
    try {
        return std::unique_ptr<WLPrefController>(new WLPrefController);
    } catch (...) {
        platform::log(QStringLiteral("Can NOT load preference panel"));
        return nullptr;
    }
}

WLPrefController::WLPrefController()
{
    // When the resource cannot be loaded, the reason goes to raiseWithString, and create() catches
    // what that raises.
    m_window = platform::ui::WindowResources::loadAsOrRaise<QDialog>(
        WindowResource, [](const QString &reason) { QNExceptionController::raiseWithString(reason); });
    // No font tag is active until showFontPanel sets one; changeFont ignores every other tag.
    m_changedFontTag = 0;
    awakeFromNib();
}

WLPrefController::~WLPrefController()
{
    // Detaches the shared font panel so it no longer calls back into this controller after
    // destruction.
    if (platform::ui::FontPanel *panel = platform::ui::FontManager::sharedFontManager().fontPanel(false))
        panel->setDelegate(nullptr);
    // The toolbar and the window first: they call back into what follows.
    m_toolbar.reset();
    m_numberingControls.reset();
    m_window.reset();
}

void WLPrefController::awakeFromNib()
{
    QDialog *w = m_window.get();
    // The window's responder chain ends at m_responder, so the font panel's "changeFont:" action
    // reaches this controller.
    m_platformWindow = platform::ui::Window::attach(w);
    // The font panel's changeFont: reaches the controller while this window is main.
    m_responder.addAction(QStringLiteral("changeFont:"), [this](const platform::ui::Sender &) { changeFont(); });
    m_platformWindow->setNextResponder(&m_responder);

    // 1-2: the toolbar's panes, "general" first.
    m_responder.addAction(QStringLiteral("toolbarItemSelected:"), [this](const platform::ui::Sender &sender) {
        // The pane identifier is taken from the sending action's object name; an unknown
        // identifier is ignored further on.
        if (QAction *action = sender.action())
            toolbarItemSelected(action->objectName());
    });
    for (const QString &identifier : toolbarIdentifiers()) {
        // The items are children of the window and are deleted with it; m_toolbarItems only points
        // to them.
        auto *item = new platform::ui::ToolbarItem(identifier, w);
        item->setLabel(paneLabel(identifier));
        item->setImage(paneImage(identifier));
        item->setTarget(&m_responder);
        item->setAction(QStringLiteral("toolbarItemSelected:"));
        m_toolbarItems[identifier] = item;
    }
    // Without the QToolBar, m_toolbar stays null and toolbarItemSelected skips it.
    if (auto *bar = w->findChild<QToolBar *>(QStringLiteral("PrefToolbar"))) {
        m_toolbar = std::make_unique<platform::ui::Toolbar>(QStringLiteral("PrefToolbar"), bar);
        m_toolbar->setAllowsUserCustomization(false);
        m_toolbar->setDelegate(this);
    }
    // The first pane is selected before any binding exists.
    toolbarItemSelected(QStringLiteral("general"));

    bindControls();
    for (const QLatin1String key : {TextFont, NoteFont}) {
        // The button's tag property decides at click time which font the panel edits.
        if (auto *button = w->findChild<QPushButton *>(QString(key) + QStringLiteral("Button")))
            QObject::connect(button, &QPushButton::clicked, w,
                             [this, button] { showFontPanel(button->property("tag").toInt()); });
    }

    // The identifiers must match the "revert_" names given by addRevertButton; a button that is
    // not found is simply not connected.
    const std::pair<const char *, void (WLPrefController::*)()> reverts[] = {
        {"general", &WLPrefController::revertGeneralToDefault},
        {"keyboard", &WLPrefController::revertKeyboardToDefault},
        {"display", &WLPrefController::revertFontToDefault},
        {"prefNumbering", &WLPrefController::revertNumberingToDefault},
        {"prefLabel", &WLPrefController::revertLabelToDefault},
        {"importExport", &WLPrefController::revertExportToDefault}};
    for (const auto &[identifier, revert] : reverts)
        if (auto *button = w->findChild<QPushButton *>(QStringLiteral("revert_") + QString::fromLatin1(identifier)))
            QObject::connect(button, &QPushButton::clicked, w, [this, revert = revert] { (this->*revert)(); });

    // Created after the panes exist, because it works on the numbering controls built in the
    // window.
    m_numberingControls = std::make_unique<WLNumberLabelFormatEditorControls>(m_editor, w);

    // 3-5: the encoding list, sorted by name; a double click puts the platform's order back.
    QList<QVariantMap> rows;
    for (const QVariant &row : arrayOfTextEncoding())
        rows << row.toMap();
    // Allowing an empty selection lets a stored encoding with no row leave nothing selected, which
    // ok() reads as "keep the encoding".
    m_encodings.setAvoidsEmptySelection(false);
    m_encodings.setContent(rows);
    // The rows start sorted by name; resetTextEncodingListSortDescriptor clears this sort.
    m_encodings.setSortDescriptors({{EncodingNameKey, true, true}});
    // The selection is made before the table is bound, so the table first appears with the stored
    // encoding chosen.
    adjustTextEncodingSelectionWithDefault();
    if (auto *table = encodingTable()) {
        m_encodings.bindTable(table, {{EncodingNameKey, QStringLiteral("Encoding")}});
        QObject::connect(table, &QTableView::doubleClicked, w, [this] { resetTextEncodingListSortDescriptor(); });
    }

    if (auto *ok = w->findChild<QPushButton *>(QStringLiteral("okButton")))
        QObject::connect(ok, &QPushButton::clicked, w, [this] { this->ok(); });
    if (auto *cancel = w->findChild<QPushButton *>(QStringLiteral("cancelButton")))
        QObject::connect(cancel, &QPushButton::clicked, w, [this] { this->cancel(); });
    // Escape is Cancel; the close box only closes (pending values stay).
    m_escapeFilter.onEscape = [this] { cancel(); };
    // The filter is installed on the dialog itself and passes on every key except an unmodified
    // Escape.
    w->installEventFilter(&m_escapeFilter);
}

// ---- Bindings to the pending values

namespace {

// "values.KEY" as the controls show it: a value of the wrong kind reads as
// the initial value (and stays stored until the user changes it).
class CheckedValues : public platform::ui::DefaultsBindingSource {
public:
    using DefaultsBindingSource::DefaultsBindingSource;
    QVariant valueForKeyPath(const QString &keyPath) const override
    {
        // The prefix is the key path of an empty key, so the remainder after it is the bare
        // defaults key passed to checkedValue.
        const QString prefix = WLPrefKey::valuesKeyPath(QString());
        // Key paths outside the prefix fall back to the base binding source unchanged.
        return keyPath.startsWith(prefix) ? WLPrefDefaults::checkedValue(keyPath.mid(prefix.size()))
                                          : DefaultsBindingSource::valueForKeyPath(keyPath);
    }
};

} // namespace

void WLPrefController::bindControls()
{
    // Made here and declared first among the members, so it outlives the window and the controls
    // bound to it.
    m_values = std::make_unique<CheckedValues>(platform::DefaultsController::sharedUserDefaultsControllerPointer());
    platform::ui::BindingSource &source = *m_values;
    const auto bindTo = [&](const QString &name, const QString &key, const QString &transformer = QString()) {
        // A control that is not found is skipped, so a pane without some control still binds the
        // rest.
        if (auto *control = m_window->findChild<QWidget *>(name))
            transformer.isEmpty() ? platform::ui::bind(control, source, values(key))
                                  : platform::ui::bind(control, source, values(key), transformer);
    };
    for (const Switch &s : GeneralSwitches)
        bindTo(QString(s.key), QString(s.key));
    for (const Switch &s : KeyboardSwitches)
        bindTo(QString(s.key), QString(s.key));
    for (const QLatin1String key :
         {DrawTextWithLabelColor, UseEncodingAutoDetectionAtOpenTextFile, NewDocumentViewDisplayed, NewDocumentTextFormat})
        bindTo(QString(key), QString(key));
    // The colour keys hold archived colour data, which this transformer turns back into colours
    // for the wells.
    const QString archived = platform::KeyedUnarchiveFromDataTransformerName;
    for (const QLatin1String key : {TextColor, NoteColor, BackgroundColor})
        bindTo(QString(key), QString(key), archived);
    // Each label gets three bindings: its colour well, its image through the colour-to-image
    // transformer, and its name, where an absent name shows as empty.
    for (int n = 1; n <= 7; ++n) {
        bindTo(labelColor(n), labelColor(n), archived);
        bindTo(QStringLiteral("labelImage%1").arg(n), labelColor(n), QStringLiteral("QNColorToLabelImageValueTransformer"));
        bindTo(labelName(n), labelName(n), QStringLiteral("QNNilToEmptyStringValueTransformer"));
    }
    for (const QLatin1String key : {TextFont, NoteFont})
        bindTo(QString(key) + QStringLiteral("Name"), QString(key), QStringLiteral("QNFontToDisplayNameValueTransformer"));
}

void WLPrefController::commitEditing()
{
    // Pushes text still being typed in a field into its bound pending value.
    platform::ui::commitEditing(m_window.get());
}

// ---- Panes

void WLPrefController::toolbarItemSelected(const QString &identifier)
{
    // An identifier outside the six leaves the current pane as it is.
    if (!toolbarIdentifiers().contains(identifier))
        return;
    if (auto *tabs = m_window->findChild<platform::ui::TabView *>(QStringLiteral("tabView")))
        tabs->selectTabViewItemWithIdentifier(identifier);
    if (m_toolbar)
        m_toolbar->setSelectedItemIdentifier(identifier);
    m_selectedPane = identifier;
}

platform::ui::ToolbarItem *WLPrefController::toolbarItemForItemIdentifier(platform::ui::Toolbar *,
                                                                          const QString &identifier, bool)
{
    const auto it = m_toolbarItems.find(identifier);
    // Only the items made in awakeFromNib are handed out; any other identifier gets null.
    return it == m_toolbarItems.end() ? nullptr : it->second;
}

// ---- Showing, OK and Cancel

void WLPrefController::showWindow()
{
    // The settings' numbering each time, not what a Cancel left in the editor.
    for (const auto &[key, set] :
         {std::pair{LegalNumberLabelFormat, &WLNumberLabelFormatEditor::setLegalNumberLabelFormat},
          std::pair{HarvardNumberLabelFormat, &WLNumberLabelFormatEditor::setHarvardNumberLabelFormat}})
        (m_editor.*set)(WLPrefDefaults::numberLabelFormatValue(QString(key)));
    // Any stored type other than 2, including an unreadable one, selects type 1.
    m_editor.setSelectedType(WLPrefDefaults::unsignedValue(QString(SelectedNumberLabelFormatType)) == 2 ? 2 : 1);
    m_editor.willShowEditor();
    // The controls are refreshed from the editor after it is reloaded.
    m_numberingControls->update();
    // Reselects the row of the pending encoding, which is the stored one unless a pending value is
    // still held.
    adjustTextEncodingSelectionWithDefault();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void WLPrefController::ok()
{
    // Committing first makes text still being typed part of what is saved.
    commitEditing();
    // No row selected: the encoding stays as it is.
    if (const int row = selectedTextEncodingRow(); row >= 0)
        defaults().setValueForKeyPath(m_encodings.content()[row].value(EncodingKey), values(QString(ExportTextEncoding)));
    // The editor's changes are applied before its formats are read and stored in array form.
    m_editor.apply();
    defaults().setValueForKeyPath(WLPrefDefaults::storedArrayForm(*m_editor.legalNumberLabelFormat()),
                                  values(QString(LegalNumberLabelFormat)));
    defaults().setValueForKeyPath(WLPrefDefaults::storedArrayForm(*m_editor.harvardNumberLabelFormat()),
                                  values(QString(HarvardNumberLabelFormat)));
    defaults().setValueForKeyPath(QVariant::fromValue<qulonglong>(m_editor.selectedType()),
                                  values(QString(SelectedNumberLabelFormatType)));
    // A single save writes every pending value at once, the numbering included.
    defaults().save();
    closeFontPanelIfNeeded();
    closeWindow();
    // Open documents redraw so the saved settings show; documents that are not WLDocument are
    // skipped.
    if (WLDocumentController *documents = WLDocumentController::shared())
        for (const auto &document : documents->documents())
            if (auto *outline = dynamic_cast<WLDocument *>(document.get()))
                outline->displayWindows();
}

void WLPrefController::cancel()
{
    // Text still being typed in a field goes too: the next showing, and its
    // OK, must not take it.
    platform::ui::discardEditing(m_window.get());
    // Revert first, then reselect: the list shows the value that stays.
    defaults().revert();
    // The numbering editor keeps its own pending state, so it is reverted separately from the
    // defaults.
    m_editor.revert();
    adjustTextEncodingSelectionWithDefault();
    closeFontPanelIfNeeded();
    closeWindow();
}

void WLPrefController::closeWindow()
{
    // Only hidden: the same window and controller serve the next showWindow.
    m_window->hide();
}

bool WLPrefController::EscapeFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape
        && static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier && onEscape) {
        // The event is consumed, so Escape does not also reach the dialog's own handling.
        onEscape();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// ---- Restore Defaults: explicit initial values, pending until OK

void WLPrefController::revertKeys(const QStringList &keys)
{
    // Each key is given its initial value explicitly, so the control shows it at once, OK saves it
    // and Cancel drops it.
    for (const QString &key : keys)
        defaults().setValueForKeyPath(WLPrefDefaults::initialValueForKey(key), values(key));
}

void WLPrefController::revertGeneralToDefault()
{
    // The two pop-ups plus all nine general switches, the disabled ones included.
    revertKeys(keysOf({NewDocumentViewDisplayed, NewDocumentTextFormat}) + switchKeys(GeneralSwitches));
}

void WLPrefController::revertKeyboardToDefault()
{
    revertKeys(switchKeys(KeyboardSwitches));
}

void WLPrefController::revertFontToDefault()
{
    // The two fonts and the three colours of the display pane.
    revertKeys(keysOf({TextFont, NoteFont, TextColor, NoteColor, BackgroundColor}));
}

void WLPrefController::revertNumberingToDefault()
{
    // The numbering goes into the editor only, with fresh formats, and reaches the settings only
    // through ok().
    m_editor.setLegalNumberLabelFormat(initialNumberLabelFormatLegal());
    m_editor.setHarvardNumberLabelFormat(initialNumberLabelFormatHarvard());
    m_editor.setSelectedType(1);
    // The editor and the controls are refreshed the same way showWindow does it.
    m_editor.willShowEditor();
    m_numberingControls->update();
}

void WLPrefController::revertLabelToDefault()
{
    // Seven names, seven colours and the draw flag: fifteen keys in all.
    QStringList keys;
    for (int n = 1; n <= 7; ++n)
        keys << labelName(n);
    for (int n = 1; n <= 7; ++n)
        keys << labelColor(n);
    for (int n = 1; n <= 7; ++n)
        platform::ui::discardEditing(m_window->findChild<QLineEdit *>(labelName(n)));
    revertKeys(keys + keysOf({DrawTextWithLabelColor}));
}

void WLPrefController::revertExportToDefault()
{
    revertKeys(keysOf({ExportTextEncoding, UseEncodingAutoDetectionAtOpenTextFile}));
    // Reselects the row of the reverted encoding, or none if no row has it.
    adjustTextEncodingSelectionWithDefault();
}

// ---- Fonts

void WLPrefController::showFontPanel(int tag)
{
    platform::Font font;
    // Tag 1 reads the title font and tag 2 the note font.
    if (tag == 1)
        font = WLPrefDefaults::fontValue(QString(TextFont));
    else if (tag == 2)
        font = WLPrefDefaults::fontValue(QString(NoteFont));
    else
        QNExceptionController::raiseWithString(QStringLiteral("Unexpected situation"));
    if (font.isNull())
        font = platform::Font::userFontOfSize(tag == 1 ? 13 : 11);
    // Remembered so that changeFont knows which key the panel's changes go to.
    m_changedFontTag = tag;
    platform::ui::FontManager &manager = platform::ui::FontManager::sharedFontManager();
    manager.setSelectedFont(font, false);
    manager.orderFrontFontPanel();
    // The delegate is set only when the panel exists; the flag records it for
    // closeFontPanelIfNeeded.
    if (platform::ui::FontPanel *panel = manager.fontPanel(false)) {
        panel->setDelegate(this);
        m_fontPanelDelegated = true;
    }
}

void WLPrefController::changeFont()
{
    // Without a tag from showFontPanel, which starts at 0, the change is ignored.
    if (m_changedFontTag != 1 && m_changedFontTag != 2)
        return;
    const QString key = QString(m_changedFontTag == 1 ? TextFont : NoteFont);
    platform::ui::FontManager &manager = platform::ui::FontManager::sharedFontManager();
    const platform::Font selected = manager.selectedFont();
    if (selected.isNull())
        return;
    const platform::Font converted = manager.convertFont(selected);
    // Reselecting the converted font makes the next change start from it.
    manager.setSelectedFont(converted, false);
    // Stored as archived font data in the pending values, where the name label picks it up through
    // its transformer.
    defaults().setValueForKeyPath(platform::UserDefaults::archivedDataWithFont(converted), values(key));
}

void WLPrefController::panelDidBecomeKey(QWidget *)
{
    // The font panel came forward: the window it works for comes with it.
    if (m_window->isVisible())
        m_window->raise();
}

void WLPrefController::panelWillClose(QWidget *)
{
    if (platform::ui::FontPanel *panel = platform::ui::FontManager::sharedFontManager().fontPanel(false))
        panel->setDelegate(nullptr);
    // Cleared so that closeFontPanelIfNeeded later leaves the panel alone.
    m_fontPanelDelegated = false;
}

void WLPrefController::closeFontPanelIfNeeded()
{
    // Only a panel this controller has taken over is detached and hidden.
    if (!m_fontPanelDelegated)
        return;
    if (platform::ui::FontPanel *panel = platform::ui::FontManager::sharedFontManager().fontPanel(false)) {
        panel->setDelegate(nullptr);
        if (panel->window())
            panel->window()->orderOut();
    }
    m_fontPanelDelegated = false;
}

// ---- The encoding list

QVariantList WLPrefController::arrayOfTextEncoding()
{
    QVariantList rows;
    for (const QVariantMap &e : WLCharacterEncodingMenuAssistant::arrayOfCharacterEncodings())
        rows << QVariantMap{{EncodingKey, e.value(QStringLiteral("WLCharacterEncodingKey"))},
                            {EncodingNameKey, e.value(QStringLiteral("WLCharacterEncodingNameKey"))}};
    return rows;
}

QTableView *WLPrefController::encodingTable() const
{
    return m_window->findChild<QTableView *>(QStringLiteral("textEncodingList"));
}

QStringList WLPrefController::shownTextEncodingNames() const
{
    QStringList names;
    // arrangedObjects is the list in its shown, sorted order.
    for (const QVariantMap &row : m_encodings.arrangedObjects())
        names << row.value(EncodingNameKey).toString();
    return names;
}

int WLPrefController::selectedTextEncodingRow() const
{
    // With nothing selected, -1 is returned, and ok() skips the encoding.
    return m_encodings.selectionIndex().value_or(-1);
}

void WLPrefController::adjustTextEncodingSelectionWithDefault()
{
    const QVariant current = defaults().valueForKeyPath(values(QString(ExportTextEncoding)));
    bool ok = false;
    // A value that is not a number leaves ok false, so the loop does not run and no row is
    // selected.
    const qulonglong encoding = current.toULongLong(&ok);
    // No row for the value: none selected, so OK leaves the key alone.
    std::optional<int> found;
    // Searches in content order and stops at the first match: a stored 4 selects the first row
    // whose encoding is 4.
    for (int i = 0; ok && !found && i < m_encodings.content().size(); ++i)
        if (m_encodings.content()[i].value(EncodingKey).toULongLong() == encoding)
            found = i;
    m_encodings.setSelectionIndex(found);
}

void WLPrefController::resetTextEncodingListSortDescriptor()
{
    // With no sort descriptors, the list goes back to the platform's order.
    m_encodings.setSortDescriptors({});
}
