/*
 * Two tool panels, spelling and substitutions, each made once on request and reached through a
 * guarded static pointer. Their buttons and check boxes send actions along the responder chain
 * with the panel as sender, so the focused field editor does the work. Learning, forgetting and
 * choosing a dictionary go straight to the shared manager's spell checker and then have every open
 * document check again. The substitutions boxes copy the Edit menu's validation and are refreshed
 * once after each burst of key-window or focus changes.
 */
#include "editing/WLSpellingPanel.h"

#include "editing/SpellChecker.h"
#include "editing/WLFieldEditorTextView.h"
#include "editing/WLSpellCheckManager.h"
#include "platform/core/DelayedMessages.h"
#include "platform/settings/UserDefaults.h"
#include "platform/ui/FieldEditor.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/ResponderChain.h"
#include "platform/ui/Window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A function-local static, so the pointer exists from first use; QPointer turns null if the panel
// is deleted, and sharedPanel then makes a new one on request.
QPointer<WLSpellingPanel> &spellingPanel()
{
    static QPointer<WLSpellingPanel> panel;
    return panel;
}

QPointer<WLSubstitutionsPanel> &substitutionsPanel()
{
    static QPointer<WLSubstitutionsPanel> panel;
    return panel;
}

} // namespace

// ---- spelling

WLSpellingPanel *WLSpellingPanel::sharedPanel(bool create)
{
    // With create false a missing panel stays missing and null is returned, so callers can update
    // a panel only when one exists.
    if (!spellingPanel() && create)
        spellingPanel() = new WLSpellingPanel();
    return spellingPanel();
}

WLSpellingPanel::WLSpellingPanel()
{
    setWindowFlag(Qt::Tool);
    setWindowTitle(tr("Spelling"));
    setObjectName(QStringLiteral("SpellingPanel"));
    auto *layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_word = new QLineEdit(this);
    m_guesses = new QListWidget(this);
    m_language = new QComboBox(this);
    layout->addWidget(m_status);
    layout->addWidget(m_word);
    auto *row = new QHBoxLayout;
    row->addWidget(m_guesses, 1);
    auto *buttons = new QVBoxLayout;
    // Each title pairs with what its button runs; the button is also kept in m_buttons, where
    // button() looks it up by title.
    struct {
        const char *title;
        std::function<void()> run;
    } const actions[] = {
        {"Change", [this] { send(QStringLiteral("changeSpelling:")); }},
        {"Find Next", [this] { send(QStringLiteral("checkSpelling:")); }},
        {"Ignore", [this] { send(QStringLiteral("ignoreSpelling:")); }},
        {"Learn", [this] { learn(true); }},
        {"Forget", [this] { learn(false); }},
    };
    for (const auto &action : actions) {
        auto *b = new QPushButton(tr(action.title), this);
        // Off so pressing Return in the word field does not click one of these buttons.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, action.run);
        buttons->addWidget(b);
        m_buttons.push_back(b);
    }
    buttons->addStretch();
    row->addLayout(buttons);
    layout->addLayout(row);
    layout->addWidget(m_language);
    // Choosing a guess copies it into the word field, which Change reads through stringValue; the
    // empty text seen while the list is cleared leaves the field alone.
    connect(m_guesses, &QListWidget::currentTextChanged, this, [this](const QString &guess) {
        if (!guess.isEmpty())
            m_word->setText(guess);
    });
    connect(m_language, &QComboBox::activated, this, [this](int index) {
        setLanguage(m_language->itemData(index).toString());
        // Rebuilding the pop-up selects the dictionary actually loaded, so a choice that
        // setLanguage ignored, such as one no longer installed, shows as not taken.
        updatePanels();
    });
    m_window = new platform::ui::Panel(this);
    updatePanels();
}

WLSpellingPanel::~WLSpellingPanel() = default;

QPushButton *WLSpellingPanel::button(const QString &title) const
{
    // Matches the translated title or the raw one, so a caller can pass the English title either
    // way.
    for (QPushButton *b : m_buttons)
        if (b->text() == tr(title.toLatin1().constData()) || b->text() == title)
            return b;
    return nullptr;
}

QString WLSpellingPanel::stringValue() const
{
    return m_word->text();
}

bool WLSpellingPanel::isVisible() const
{
    return QWidget::isVisible();
}

void WLSpellingPanel::orderFront()
{
    // The dictionary list and the status are refreshed before showing, and a word left selected by
    // an earlier search is put in.
    updatePanels();
    showSelectedMisspelling();
    m_window->orderFront();
}

void WLSpellingPanel::showSelectedMisspelling()
{
    // A search run before the panel was made (or while it was hidden) left
    // its word selected in the editor: the panel opens on it.
    platform::ui::Window *window = platform::ui::Window::mainWindow();
    // The main window's first responder is preferred; the key window is used only when there is no
    // main window.
    if (!window)
        window = platform::ui::Window::keyWindow();
    auto *editor = window ? dynamic_cast<WLFieldEditorTextView *>(window->firstResponder()) : nullptr;
    // Only a field editor counts; any other first responder leaves the panel as it is.
    if (!editor)
        return;
    const QString selected = editor->textCursor().selectedText();
    if (selected.isEmpty())
        return;
    WLSpellCheckManager &manager = WLSpellCheckManager::spellCheckManager();
    // The selection is checked again under the editor's own spell document tag, so a word that
    // document ignores is not shown.
    const auto results = manager.spellChecker().checkString(selected, platform::Range(0, selected.size()),
                                                           platform::TextCheckingTypeSpelling,
                                                           editor->spellCheckerDocumentTag());
    // Only a selection that is exactly one misspelling is shown: "teh" gives one result at (0, 3),
    // which spans it; "teh cat" gives a result at (0, 3), not (0, 7), so nothing changes.
    if (results.size() == 1 && results.front().range() == platform::Range(0, selected.size()))
        updateSpellingPanelWithMisspelledWord(selected);
}

void WLSpellingPanel::orderOut()
{
    m_window->orderOut();
}

void WLSpellingPanel::send(const QString &action)
{
    // A null target sends the action along the responder chain; the panel as sender is what
    // changeSpelling: and ignoreSpelling: read stringValue from.
    platform::ui::sendAction(action, nullptr, this);
}

void WLSpellingPanel::learn(bool learn)
{
    // Spaces around the word are dropped; an empty field does nothing.
    const QString word = m_word->text().trimmed();
    if (word.isEmpty())
        return;
    platform::SpellChecker &checker = WLSpellCheckManager::spellCheckManager().spellChecker();
    const bool written = learn ? checker.learnWord(word) : checker.unlearnWord(word);
    // The status clears on success and explains when the checker reports the word list was not
    // written.
    m_status->setText(written ? QString() : tr("The learned words could not be saved."));
    // Every document checks again, so a learned word loses its underline at once.
    WLSpellCheckManager::spellCheckManager().spellingDidChangeForAllDocuments();
}

void WLSpellingPanel::updateSpellingPanelWithMisspelledWord(const QString &word)
{
    platform::SpellChecker &checker = WLSpellCheckManager::spellCheckManager().spellChecker();
    m_word->setText(word);
    m_guesses->clear();
    // The word and its cleared guesses are set first, so with no dictionary the panel still shows
    // the word, only without guesses.
    if (!checker.hasDictionary()) {
        m_status->setText(tr("No dictionary is installed: nothing is checked."));
        return;
    }
    // An empty word is the search's answer for none found.
    if (word.isEmpty()) {
        m_status->setText(tr("No misspelled word was found."));
        return;
    }
    m_status->clear();
    m_guesses->addItems(checker.guessesForWord(word));
}

void WLSpellingPanel::updatePanels()
{
    platform::SpellChecker &checker = WLSpellCheckManager::spellCheckManager().spellChecker();
    const QMap<QString, QString> installed = platform::SpellChecker::installedDictionaries();
    // The pop-up's signals stay blocked until the function returns, while it is cleared and
    // refilled.
    QSignalBlocker block(m_language);
    m_language->clear();
    for (auto it = installed.cbegin(); it != installed.cend(); ++it)
        m_language->addItem(it.key(), it.key());
    // findData answers -1 when the checker's language is not installed, which leaves no item
    // selected.
    m_language->setCurrentIndex(m_language->findData(checker.language()));
    m_language->setEnabled(!installed.isEmpty());
    if (!checker.hasDictionary())
        m_status->setText(tr("No dictionary is installed: nothing is checked."));
}

void WLSpellingPanel::setLanguage(const QString &language)
{
    const QString aff = platform::SpellChecker::installedDictionaries().value(language);
    // A language not installed changes nothing, not even the stored setting.
    if (aff.isEmpty())
        return;
    platform::SpellChecker &checker = WLSpellCheckManager::spellCheckManager().spellChecker();
    if (checker.language() != language)
        checker.setDictionary(aff, aff.left(aff.size() - 4) + QStringLiteral(".dic"));
    platform::UserDefaults::standardUserDefaults().setObjectForKey(language, languageSettingKey());
    WLSpellCheckManager::spellCheckManager().spellingDidChangeForAllDocuments();
}

void WLSpellingPanel::applyLanguageSetting()
{
    const QString language = platform::UserDefaults::standardUserDefaults().stringForKey(languageSettingKey());
    // An empty or absent setting keeps the dictionary already loaded.
    if (!language.isEmpty())
        setLanguage(language);
}

// ---- substitutions

WLSubstitutionsPanel *WLSubstitutionsPanel::sharedPanel(bool create)
{
    if (!substitutionsPanel() && create)
        substitutionsPanel() = new WLSubstitutionsPanel();
    return substitutionsPanel();
}

WLSubstitutionsPanel::WLSubstitutionsPanel()
{
    setWindowFlag(Qt::Tool);
    setWindowTitle(tr("Substitutions"));
    setObjectName(QStringLiteral("SubstitutionsPanel"));
    auto *layout = new QVBoxLayout(this);
    const std::pair<WLFieldEditorTextView::Switch, const char *> boxes[] = {
        {WLFieldEditorTextView::SmartInsertDelete, "Smart Copy/Paste"},
        {WLFieldEditorTextView::AutomaticQuoteSubstitution, "Smart Quotes"},
        {WLFieldEditorTextView::AutomaticDashSubstitution, "Smart Dashes"},
        {WLFieldEditorTextView::AutomaticLinkDetection, "Smart Links"},
        {WLFieldEditorTextView::AutomaticDataDetection, "Data Detectors"},
        {WLFieldEditorTextView::AutomaticTextReplacement, "Text Replacement"},
        {WLFieldEditorTextView::AutomaticSpellingCorrection, "Correct Spelling Automatically"},
    };
    for (const auto &[which, title] : boxes) {
        // The box's toggle action is both what it sends and the key checkBox() finds it by.
        const QString action = WLFieldEditorTextView::toggleActionForSwitch(which);
        auto *box = new QCheckBox(tr(title), this);
        layout->addWidget(box);
        m_boxes.emplace_back(action, box);
        connect(box, &QCheckBox::clicked, this, [this, action] {
            platform::ui::sendAction(action, nullptr, this);
            // The click's own checked state is replaced by what the responder reports, through the
            // same validation the menu uses.
            updatePanels();
        });
    }
    auto *row = new QHBoxLayout;
    m_replaceAll = new QPushButton(tr("Replace All"), this);
    m_inSelection = new QPushButton(tr("In Selection"), this);
    for (QPushButton *b : {m_replaceAll, m_inSelection}) {
        b->setAutoDefault(false);
        row->addWidget(b);
    }
    layout->addLayout(row);
    connect(m_replaceAll, &QPushButton::clicked, this,
            [this] { platform::ui::sendAction(QStringLiteral("checkTextInDocument:"), nullptr, this); });
    connect(m_inSelection, &QPushButton::clicked, this,
            [this] { platform::ui::sendAction(QStringLiteral("checkTextInSelection:"), nullptr, this); });
    m_window = new platform::ui::Panel(this);
    auto &center = platform::NotificationCenter::defaultCenter();
    // The first responder changes with the key window and with the focus
    // (an edit begins or ends): the boxes follow once the change is over.
    auto later = [this] {
        // Cancelling the pending call first turns a burst of notifications and focus changes into
        // one update after the current event.
        const platform::MessageTarget target(this);
        platform::cancelPrevious(target, QStringLiteral("updatePanels"));
        platform::perform(target, QStringLiteral("updatePanels"), {}, 0, [this] { updatePanels(); });
    };
    // A null object observes every window becoming or resigning key.
    for (const QString &name : {platform::ui::WindowDidBecomeKeyNotification, platform::ui::WindowDidResignKeyNotification})
        m_observers.emplace_back(center,
                                 center.addObserver(name, nullptr, [later](const platform::Notification &) { later(); }));
    // focusChanged exists only on a QApplication; without one, only the window notifications drive
    // updates.
    if (auto *app = qobject_cast<QApplication *>(QCoreApplication::instance()))
        connect(app, &QApplication::focusChanged, this, later);
    updatePanels();
}

WLSubstitutionsPanel::~WLSubstitutionsPanel() = default;

QCheckBox *WLSubstitutionsPanel::checkBox(const QString &action) const
{
    for (const auto &[name, box] : m_boxes)
        if (name == action)
            return box;
    return nullptr;
}

bool WLSubstitutionsPanel::isVisible() const
{
    return QWidget::isVisible();
}

void WLSubstitutionsPanel::orderFront()
{
    updatePanels();
    m_window->orderFront();
}

void WLSubstitutionsPanel::orderOut()
{
    m_window->orderOut();
}

void WLSubstitutionsPanel::updatePanels()
{
    // Each box as the Edit menu shows its item: the edited title's switch, or
    // the document's (shown, not changed) when no title is edited.
    for (const auto &[action, box] : m_boxes) {
        // A throwaway QAction carries the action, so the Edit menu's validation decides both
        // enabled and checked; checked counts only when validation made it checkable.
        QAction probe;
        platform::ui::setItemAction(&probe, action);
        box->setEnabled(platform::ui::validateMenuItem(&probe));
        box->setChecked(probe.isCheckable() && probe.isChecked());
    }
}
