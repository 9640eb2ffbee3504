#pragma once

#include "platform/core/NotificationCenter.h"

#include <QString>
#include <QWidget>

#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace platform::ui {
class Panel;
}

// The spelling panel: the misspelled word (editable: Change puts it in),
// its guesses, Change, Find Next, Ignore, Learn, Forget and the dictionary
// in use. Its buttons send their actions to the first responder of the
// main window; the search tells it which word it found ("" for none).
class WLSpellingPanel : public QWidget {
    Q_OBJECT
    // What changeSpelling: and ignoreSpelling: take from their sender.
    Q_PROPERTY(QString stringValue READ stringValue)
public:
    // The one panel; made on first request when create is YES.
    static WLSpellingPanel *sharedPanel(bool create);
    ~WLSpellingPanel() override;

    QString stringValue() const;
    void updateSpellingPanelWithMisspelledWord(const QString &word);
    // The dictionary pop-up follows the installed dictionaries.
    void updatePanels();
    // The setting the chosen dictionary is kept in.
    static QString languageSettingKey() { return QStringLiteral("spellCheckerLanguage"); }
    // Loads the dictionary the setting names, when installed.
    static void applyLanguageSetting();
    static void setLanguage(const QString &language);

    bool isVisible() const;
    void orderFront();
    void orderOut();

    QLineEdit *wordField() const { return m_word; }
    QListWidget *guessList() const { return m_guesses; }
    QLabel *statusLabel() const { return m_status; }
    QComboBox *languagePopUp() const { return m_language; }
    QPushButton *button(const QString &title) const;

private:
    WLSpellingPanel();
    // Shows the edited text's selection when it is a misspelled word.
    void showSelectedMisspelling();
    void send(const QString &action);
    void learn(bool learn);

    platform::ui::Panel *m_window = nullptr;
    QLineEdit *m_word = nullptr;
    QListWidget *m_guesses = nullptr;
    QLabel *m_status = nullptr;
    QComboBox *m_language = nullptr;
    std::vector<QPushButton *> m_buttons;
};

// The substitutions panel: the six substitution switches and automatic
// correction as the Edit menu shows them (the edited title's, else the
// document's, then disabled), and Replace All / In Selection.
class WLSubstitutionsPanel : public QWidget {
    Q_OBJECT
public:
    static WLSubstitutionsPanel *sharedPanel(bool create);
    ~WLSubstitutionsPanel() override;

    // The check boxes show the first responder's switches.
    void updatePanels();
    bool isVisible() const;
    void orderFront();
    void orderOut();

    QCheckBox *checkBox(const QString &action) const;
    QPushButton *replaceAllButton() const { return m_replaceAll; }
    QPushButton *inSelectionButton() const { return m_inSelection; }

private:
    WLSubstitutionsPanel();

    platform::ui::Panel *m_window = nullptr;
    std::vector<std::pair<QString, QCheckBox *>> m_boxes;
    QPushButton *m_replaceAll = nullptr;
    QPushButton *m_inSelection = nullptr;
    std::vector<platform::ObserverHandle> m_observers;
};
