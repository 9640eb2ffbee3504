// The documents' questions and errors as alerts, and the save panel with its format pop-up.
#include "app/WLDocumentPanels.h"
#include "app/WLAppController.h"
#include "app/WLDocumentController.h"
#include "app/WLExportAccessoryViewController.h"
#include "model/WLUIString.h"
#include "platform/core/Error.h"
#include "platform/core/TypeIdentifiers.h"
#include "platform/ui/ModalPresenter.h"
#include "platform/ui/PopUpButton.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>

// Builds a critical alert with a single OK button. The headline is the error's localized
// description, and a generic sentence stands in when that description is empty. The detail line is
// the failure reason stored in userInfo. A missing key gives an invalid QVariant, whose string is
// empty, so the alert then has no detail text.
platform::ui::Alert WLDocumentPanels::alertForError(const platform::Error &error)
{
    platform::ui::Alert alert;
    alert.messageText = error.localizedDescription();
    if (alert.messageText.isEmpty())
        alert.messageText = QStringLiteral("The operation could not be completed.");
    alert.informativeText = error.userInfo.value(platform::LocalizedFailureReasonErrorKey).toString();
    alert.buttons = {QStringLiteral("OK")};
    alert.style = platform::ui::Alert::Style::Critical;
    return alert;
}

void WLDocumentPanels::presentError(const platform::Error &error)
{
    // The returned button is ignored because OK is the only button, so the call only blocks until
    // the alert is dismissed.
    platform::ui::ModalPresenter::current().runAlert(alertForError(error));
}

namespace {

// The question a close asks: save (as the button names it), don't save, or cancel. Return
// saves, Escape cancels; the button box puts them where the desktop does.
platform::DocumentAlertPresenter::CloseChoice askCloseChoice(platform::ui::Alert &alert, const QString &save)
{
    using CloseChoice = platform::DocumentAlertPresenter::CloseChoice;
    using Role = platform::ui::Alert::ButtonRole;
    // Position decides the answer: the switch below reads the first button as Save and the second
    // as Don't Save. Reordering this list without changing the switch swaps what the buttons
    // return.
    alert.buttons = {save, QStringLiteral("Don\u2019t Save"), QStringLiteral("Cancel")};
    // Roles pair with buttons by position. They tell the button box how to place each button and
    // which keys reach it, while the position still decides the returned choice.
    alert.roles = {Role::Accept, Role::Destructive, Role::Reject};
    // The result is read as the button's position counted from AlertFirstButtonReturn, in the
    // order of alert.buttons.
    switch (platform::ui::ModalPresenter::current().runAlert(alert)) {
    case platform::ui::AlertFirstButtonReturn:
        return CloseChoice::Save;
    case platform::ui::AlertFirstButtonReturn + 1:
        return CloseChoice::DontSave;
    // Any other result is read as Cancel: the third button, a dismissal, or an unexpected value.
    default:
        return CloseChoice::Cancel;
    }
}

} // namespace

// This is the plain close question for an edited document. The display name is quoted in the
// headline, and the shared helper supplies Save, Don't Save and Cancel.
platform::DocumentAlertPresenter::CloseChoice WLDocumentPanels::askToSaveChanges(const QString &displayName)
{
    platform::ui::Alert alert;
    alert.messageText =
        QStringLiteral("Do you want to save the changes made to the document \u201C%1\u201D?").arg(displayName);
    alert.informativeText = QStringLiteral("Your changes will be lost if you don\u2019t save them.");
    return askCloseChoice(alert, QStringLiteral("Save"));
}

// After a failed save, the accepting button is labelled Save As… and still returns Save. The
// caller decides what that choice does. The detail text joins the failure reason with a sentence
// about where the file is now.
platform::DocumentAlertPresenter::CloseChoice WLDocumentPanels::askToCloseAfterFailedSave(const QString &displayName,
                                                                                          const platform::Error &error)
{
    platform::ui::Alert alert;
    alert.messageText = QStringLiteral("The document \u201C%1\u201D could not be saved.").arg(displayName);
    // Only what is known: where the file is, or that it cannot be found. A file that cannot be
    // found may have been moved whole, or deleted.
    QString file = error.userInfo.value(platform::FilePathErrorKey).toString();
    // A recorded path that no longer names a regular file is dropped, so the wording falls back to
    // the not-found sentence instead of naming a path that is gone.
    if (!file.isEmpty() && !QFileInfo(file).isFile())
        file.clear();
    // A recorded new location replaces the original path whether or not the check above kept it.
    if (error.userInfo.contains(platform::DocumentFileNowAtErrorKey))
        file = error.userInfo.value(platform::DocumentFileNowAtErrorKey).toString();
    // The trash flag only picks the wording when a path is known. An empty path takes the
    // not-found sentence before the flag is looked at.
    const bool inTrash = error.userInfo.value(platform::DocumentFileInTrashErrorKey).toBool();
    QString what = file.isEmpty() ? WLUIString::closeAfterFailedSaveFileNotFound()
                   : inTrash      ? WLUIString::closeAfterFailedSaveFileInTrash()
                                  : WLUIString::closeAfterFailedSaveFileStays();
    // Each %@ in the chosen sentence becomes the path in the platform's separators. For example, a
    // path of C:/Docs/a.wl is shown as C:\Docs\a.wl on Windows. A sentence without %@ is left
    // unchanged.
    what.replace(QStringLiteral("%@"), QDir::toNativeSeparators(file));
    // The two newlines leave a blank line between the reason for the failure and the location
    // sentence.
    alert.informativeText = WLDocument::reasonForFailedSave(error) + QStringLiteral("\n\n") + what;
    return askCloseChoice(alert, QStringLiteral("Save As\u2026"));
}

// Unlike askCloseChoice, Cancel comes first here. The second button therefore maps to Save and the
// third to Don't Save.
platform::DocumentAlertPresenter::CloseChoice WLDocumentPanels::askToCloseWithChangedFile(const QString &displayName)
{
    platform::ui::Alert alert;
    alert.messageText = QStringLiteral("The file for \u201C%1\u201D has been changed by another application.")
                            .arg(displayName);
    alert.informativeText = QStringLiteral("Save Anyway replaces its changes with yours. Don\u2019t Save closes the "
                                           "document and leaves the file as the other application left it.");
    using Role = platform::ui::Alert::ButtonRole;
    // Cancel first: Return never writes over another application's work.
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Save Anyway"), QStringLiteral("Don\u2019t Save")};
    // Save Anyway keeps the Accept role even though it is the second button. Roles set placement
    // and keys, and positions set the result.
    alert.roles = {Role::Reject, Role::Accept, Role::Destructive};
    switch (platform::ui::ModalPresenter::current().runAlert(alert)) {
    case platform::ui::AlertFirstButtonReturn + 1:
        return CloseChoice::Save;
    case platform::ui::AlertFirstButtonReturn + 2:
        return CloseChoice::DontSave;
    // This also covers the first button, Cancel, and a dismissed alert.
    default:
        return CloseChoice::Cancel;
    }
}

// This reports a failed save that is not part of a close. It shows only OK, the reason and a
// pointer to Save As…, and it discards the result of runAlert.
void WLDocumentPanels::presentFailedSave(const QString &displayName, const platform::Error &error)
{
    platform::ui::Alert alert;
    alert.messageText = QStringLiteral("The document \u201C%1\u201D could not be saved.").arg(displayName);
    alert.informativeText = WLDocument::reasonForFailedSave(error)
                            + QStringLiteral("\n\nFile > Save As\u2026 saves it somewhere else.");
    alert.buttons = {QStringLiteral("OK")};
    alert.style = platform::ui::Alert::Style::Critical;
    platform::ui::ModalPresenter::current().runAlert(alert);
}

bool WLDocumentPanels::askToOverwriteChangedFile(const QString &displayName)
{
    platform::ui::Alert alert;
    alert.messageText = QStringLiteral("The file for \u201C%1\u201D has been changed by another application.")
                            .arg(displayName);
    alert.informativeText = QStringLiteral("Do you want to save it anyway?");
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Save Anyway")};
    // The method returns true only for the second button, Save Anyway. No roles are set here, so
    // the alert's defaults apply to both buttons.
    return platform::ui::ModalPresenter::current().runAlert(alert) == platform::ui::AlertFirstButtonReturn + 1;
}

// For example, a typedName of "a.b.txt" with extension "pdf" gives the suffix "txt" and the
// complete base name "a.b". The alert then says the name ends in ".txt" and suggests "a.b.pdf".
bool WLDocumentPanels::askToUseExtension(const QString &typedName, const QString &formatName, const QString &extension)
{
    const QString typedExtension = QFileInfo(typedName).suffix();
    platform::ui::Alert alert;
    alert.messageText = QStringLiteral("The name \u201C%1\u201D ends in \u201C.%2\u201D, which the %3 format does not use.")
                            .arg(typedName, typedExtension, formatName);
    alert.informativeText =
        QStringLiteral("%1 documents end in \u201C.%2\u201D. Save it as \u201C%3.%2\u201D, or cancel to choose "
                       "another name.")
            .arg(formatName, extension, QFileInfo(typedName).completeBaseName());
    using Role = platform::ui::Alert::ButtonRole;
    // The extension button comes first with the Accept role, and the method returns true only for
    // it. Cancel and a dismissal both give false.
    alert.buttons = {QStringLiteral("Use .%1").arg(extension), QStringLiteral("Cancel")};
    alert.roles = {Role::Accept, Role::Reject};
    return platform::ui::ModalPresenter::current().runAlert(alert) == platform::ui::AlertFirstButtonReturn;
}

bool WLDocumentPanels::askToReplaceFile(const QString &fileName)
{
    // The one question about the file a save writes (the panels ask none of their own).
    platform::ui::Alert alert;
    // The name is quoted exactly as the caller passes it, whether that is a bare name or a path.
    alert.messageText = QStringLiteral("\u201C%1\u201D already exists.").arg(fileName);
    alert.informativeText = QStringLiteral("Do you want to replace it?");
    using Role = platform::ui::Alert::ButtonRole;
    // Cancel first: Return never replaces a file.
    alert.buttons = {QStringLiteral("Cancel"), QStringLiteral("Replace")};
    alert.roles = {Role::Reject, Role::Accept};
    // The method returns true only for Replace, the second button.
    return platform::ui::ModalPresenter::current().runAlert(alert) == platform::ui::AlertFirstButtonReturn + 1;
}

bool WLDocumentPanels::runCriticalAlert(const QString &message, const QString &information)
{
    // The brace list fills Alert's members in their declared order: message, detail, buttons and
    // then style.
    platform::ui::Alert alert{message, information, {QStringLiteral("OK"), QStringLiteral("Cancel")},
                              platform::ui::Alert::Style::Critical};
    // The method returns true only for OK, the first button. Cancel or a dismissal gives false.
    return platform::ui::ModalPresenter::current().runAlert(alert) == platform::ui::AlertFirstButtonReturn;
}

namespace {

QString displayNameForType(const QString &type)
{
    WLDocumentController *controller = WLDocumentController::shared();
    // Without a shared controller, the raw type string is shown as its own name, so filters and
    // pop-up rows still have text.
    return controller ? controller->typeTable().displayNameForType(type) : type;
}

// The dialog lists files of the type.
void showFilesOfType(QFileDialog &dialog, const QString &type)
{
    const QString extension = platform::TypeIdentifiers::preferredFilenameExtensionForType(type);
    // A type with no known extension gets a filter that matches every file. Otherwise a type with
    // display name D and extension pdf gives the filter "D (*.pdf)".
    dialog.setNameFilter(extension.isEmpty() ? QStringLiteral("%1 (*)").arg(displayNameForType(type))
                                             : QStringLiteral("%1 (*.%2)").arg(displayNameForType(type), extension));
    // The dialog appends the default suffix to an accepted name that has none. An empty extension
    // clears any suffix left from an earlier type.
    dialog.setDefaultSuffix(extension);
}

// The dialog lists files of the type, and the name typed so far takes its extension.
void showType(QFileDialog &dialog, const QString &type)
{
    showFilesOfType(dialog, type);
    const QString extension = platform::TypeIdentifiers::preferredFilenameExtensionForType(type);
    if (extension.isEmpty())
        return;
    // The name field is found by its object name. If no such child exists, the typed name is left
    // alone and only the filter changes.
    if (auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        const QString typed = name->text();
        if (typed.isEmpty())
            return;
        const QFileInfo info(typed);
        // This strips the last suffix and its dot before adding the new one. For example,
        // "report.txt" has a 3-character suffix, so left(10 − 3 − 1 = 6) gives "report", which
        // becomes "report.pdf". A name typed without a suffix, such as "report", also becomes
        // "report.pdf".
        const QString base = info.suffix().isEmpty() ? typed : typed.left(typed.size() - info.suffix().size() - 1);
        name->setText(base + QLatin1Char('.') + extension);
    }
}

} // namespace

// This builds a widget-based save dialog and hides the dialog's own type list. When types are
// offered, it adds a format pop-up and, if asked, the installed export options. chosenType is kept
// in step with the pop-up and with extensions the user types, and the answer reports the dialog's
// first selected path with that type.
platform::SavePanelAnswer WLDocumentPanels::runSavePanel(const platform::SavePanelRequest &request)
{
    QFileDialog dialog(nullptr, QStringLiteral("Save"));
    dialog.setObjectName(QStringLiteral("savePanel"));
    // Every child lookup below depends on the widget-based dialog: the name field, the type label
    // and the type combo.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The name typed may not be the one written (an extension added or changed): Lovo asks
    // about the file it writes once the name is final.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    // The document's folder; without one, never the process's working folder.
    dialog.setDirectory(!request.directory.isEmpty() && QFileInfo(request.directory).isDir()
                            ? request.directory
                            : platform::Document::defaultSaveDirectory());
    // This puts the request's name into the name field before showType may rewrite its extension.
    dialog.selectFile(request.name);
    // One format control: the pop-up below names the types, the dialog's own list stays out
    // of sight (it would only mirror it).
    auto *unseen = new QWidget(&dialog);
    // Moving the dialog's own type controls under a hidden child keeps them owned by the dialog,
    // so they are destroyed with it, but they no longer show.
    unseen->hide();
    for (const char *name : {"fileTypeLabel", "fileTypeCombo"})
        if (QWidget *own = dialog.findChild<QWidget *>(QLatin1String(name)))
            own->setParent(unseen);

    // This starts as the request's type, changes when a row is picked or a typed extension names
    // another offered type, and is what the answer reports.
    QString chosenType = request.type;
    // The export options belong to the document: they leave with the panel, never with it.
    QPointer<QWidget> options;
    // Locals are destroyed in reverse order, so takeBack runs before the dialog deletes its
    // children. Clearing the view's parent takes it out of the dialog's child list, so the dialog
    // does not delete it. The QPointer is null if the view is already gone.
    struct TakeBack {
        QPointer<QWidget> &view;
        ~TakeBack()
        {
            if (view) {
                view->hide();
                view->setParent(nullptr);
            }
        }
    } takeBack{options}; // before the dialog goes, however the run ends
    // With no offered types there is no pop-up, no export options and no following of typed names,
    // and the answer carries request.type unchanged.
    if (!request.types.isEmpty()) {
        auto *box = new QWidget(&dialog);
        box->setObjectName(QStringLiteral("savePanelAccessory"));
        auto *column = new QVBoxLayout(box);
        auto *row = new QHBoxLayout;
        auto *label = new QLabel(QStringLiteral("File &format:"), box);
        row->addWidget(label);
        auto *format = new platform::ui::PopUpButton(box);
        // The buddy lets the mnemonic in "File &format:" move focus to the pop-up.
        label->setBuddy(format);
        format->setObjectName(QStringLiteral("formatPopUp"));
        format->setAccessibleName(QStringLiteral("File format"));
        QList<platform::ui::PopUpItem> rows;
        for (const QString &type : request.types) {
            platform::ui::PopUpItem item;
            item.title = displayNameForType(type);
            // The tag equals the row's position, so row indices line up with request.types.
            item.tag = int(rows.size());
            item.representedObject = type;
            rows << item;
        }
        // The initial row is the position of the request's type in request.types.
        format->setItems(rows, int(request.types.indexOf(chosenType)));
        row->addWidget(format, 1);
        column->addLayout(row);
        WLExportAccessoryViewController *accessory =
            request.showsAccessory ? WLExportAccessoryViewController::installedAccessory() : nullptr;
        if (accessory) {
            options = accessory->view();
            column->addWidget(options);
            options->show();
        }
        // The handler captures dialog, request and chosenType by reference. It is only called
        // while the dialog's modal run is going on inside this function. Indices outside
        // request.types are ignored.
        format->setItemChosen([&, accessory](int index, int) {
            if (index < 0 || index >= request.types.size())
                return;
            chosenType = request.types.at(index);
            if (accessory)
                accessory->changeSelection(chosenType);
            // A pick from the pop-up also rewrites the extension of the typed name, unlike the
            // typed-name handler below.
            showType(dialog, chosenType);
        });
        // A typed extension that names a type offered chooses it: the pop-up follows the
        // name, which stays as typed.
        if (auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
            QObject::connect(name, &QLineEdit::textEdited, format, [&, format, accessory](const QString &typed) {
                // An empty result, or the type that is already chosen, leaves the pop-up and the
                // filter unchanged.
                const QString named = platform::Document::typeNamedByExtension(typed, request.types, chosenType);
                if (named.isEmpty() || named == chosenType)
                    return;
                chosenType = named;
                format->selectItemAtIndex(int(request.types.indexOf(named)));
                if (accessory)
                    accessory->changeSelection(chosenType);
                // Only the filter changes here, not the name, so the text being typed is never
                // rewritten under the cursor.
                showFilesOfType(dialog, chosenType);
            });
        WLPlaceFileDialogAccessory(&dialog, box);
        // This applies the starting type. For example, a request name of "Untitled" whose type has
        // the extension pdf shows as "Untitled.pdf".
        showType(dialog, chosenType);
    }
    // The run is accepted only when the dialog returns OK and has at least one selected file.
    const bool accepted = platform::ui::ModalPresenter::current().runModal(&dialog) == platform::ui::ModalResponseOK
                          && !dialog.selectedFiles().isEmpty();
    platform::SavePanelAnswer answer;
    // A refused or empty run returns a default-constructed answer.
    if (!accepted)
        return answer;
    answer.accepted = true;
    // Only the first selected path is used. It already carries any default suffix the dialog
    // added.
    answer.path = dialog.selectedFiles().constFirst();
    answer.type = chosenType;
    return answer;
}

