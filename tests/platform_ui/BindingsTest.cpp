// Controls bound to values: what they show, what they write and when, and
// the array controller's rows, order and selection.
#include "platform/core/Exception.h"
#include "platform/settings/DefaultsController.h"
#include "platform/settings/UserDefaults.h"
#include "platform/settings/ValueTransformer.h"
#include "platform/ui/ArrayController.h"
#include "platform/ui/Bindings.h"
#include "platform/ui/ColorWell.h"
#include "platform/ui/FontManager.h"
#include "platform/ui/ObjectController.h"
#include "platform/ui/Stepper.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>

using namespace platform::ui;
using platform::Color;

namespace {

// Counts the sets that reach the content and can refuse keys.
struct Content {
    // Holds the bound values. Every control in these tests binds through it with a path that
    // starts with selection.
    ObjectController controller;
    // Keys in the order the setter was asked to write them, refused or not. The tests count writes
    // by its size.
    QStringList sets;
    // Keys whose writes are dropped. The content keeps its old value, and the control is expected
    // to show that value again.
    QStringList refused;
    Content(const QVariantMap &values)
    {
        controller.setContent(values);
        // Sends each write a binding makes through this lambda instead of straight into the
        // content, so writes can be counted and refused.
        controller.setContentSetter([this](const QVariant &value, const QString &key) {
            sets << key;
            if (!refused.contains(key))
                controller.setValueForKey(value, key);
        });
    }
    // Reads the content directly and not through the setter, so reading never adds to sets.
    QVariant value(const char *key) const { return controller.valueForKey(QString::fromLatin1(key)); }
};

// Builds the key path a control binds to: path("name") gives selection.name.
QString path(const char *key)
{
    return QStringLiteral("selection.") + QString::fromLatin1(key);
}

} // namespace

TEST(Bindings, FieldsWriteWhenEditingEndsOrIsCommittedAndKeepWhatIsTyped)
{
    Content content({{QStringLiteral("name"), QStringLiteral("Red")}});
    QWidget root;
    auto *field = new QLineEdit(&root);
    auto *absent = new QLineEdit(&root);
    // The second field binds to a key the content lacks and shows an empty string instead of
    // failing.
    platform::ui::bind(field, content.controller, path("name"));
    platform::ui::bind(absent, content.controller, path("missing"));
    EXPECT_EQ(field->text(), "Red");
    EXPECT_EQ(absent->text(), "");

    // Typing writes nothing until editing ends.
    field->selectAll();
    field->insert(QStringLiteral("Blue"));
    // The cursor is moved to 2, after "Bl", so later checks can tell whether the write reset the
    // field's text.
    field->setCursorPosition(2);
    EXPECT_TRUE(content.sets.isEmpty());
    // A change from elsewhere does not overwrite what is being typed.
    content.controller.setValueForKey(QStringLiteral("Green"), QStringLiteral("name"));
    EXPECT_EQ(field->text(), "Blue");
    // Ending editing writes "Blue" once, through the content setter.
    emit field->editingFinished();
    EXPECT_EQ(content.value("name"), "Blue");
    EXPECT_EQ(field->cursorPosition(), 2) << "the write is not shown back to the field";
    emit field->editingFinished(); // nothing new typed: no second write
    EXPECT_EQ(content.sets, QStringList{QStringLiteral("name")});

    // commitEditing takes text still in a field; an absent key stays absent
    // until its field is edited.
    field->insert(QStringLiteral("!"));
    // The "!" went in at the cursor, giving "Bl!ue". commitEditing walks the widgets under root,
    // so one call commits every bound field that has typed text.
    commitEditing(&root);
    EXPECT_EQ(content.value("name"), "Bl!ue");
    // The absent field was never typed into, so the commit wrote nothing for it.
    EXPECT_FALSE(content.controller.content().contains(QStringLiteral("missing")));
    absent->insert(QStringLiteral("x"));
    commitEditing(&root);
    EXPECT_EQ(content.value("missing"), "x");

    // discardEditing drops what is typed and shows the value again.
    field->insert(QStringLiteral("?"));
    discardEditing(&root);
    EXPECT_EQ(field->text(), "Bl!ue");
    commitEditing(&root);
    // Three writes so far: "Blue", "Bl!ue" and "x". Discarding left nothing typed, so this commit
    // adds none.
    EXPECT_EQ(content.sets.size(), 3);

    // A value the content refuses shows again once written.
    content.refused << QStringLiteral("name");
    field->setText(QStringLiteral("Refused"));
    // setText clears a line edit's modified flag, so the flag is set again by hand to make the
    // commit treat the text as typed.
    field->setModified(true);
    commitEditing(&root);
    // The refused write is still recorded in sets, but the content keeps "Bl!ue", and the field
    // shows it again.
    EXPECT_EQ(field->text(), "Bl!ue");
}

TEST(Bindings, TextOfSeveralLinesIsWrittenWhenItLosesFocus)
{
    Content content({{QStringLiteral("comment"), QStringLiteral("one")}});
    QPlainTextEdit text;
    platform::ui::bind(&text, content.controller, path("comment"));
    EXPECT_EQ(text.toPlainText(), "one");
    text.appendPlainText(QStringLiteral("two"));
    content.controller.setValueForKey(QStringLiteral("elsewhere"), QStringLiteral("comment"));
    EXPECT_EQ(text.toPlainText(), "one\ntwo") << "what is typed stays";
    // A synthetic focus-out stands for leaving the editor. It writes the text typed since the last
    // write.
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(&text, &out);
    EXPECT_EQ(content.value("comment"), "one\ntwo");
    QApplication::sendEvent(&text, &out);
    EXPECT_EQ(content.sets.size(), 1) << "nothing new typed: no second write";
}

TEST(Bindings, ImmediateControlsWriteAtOnceAndShowChanges)
{
    // view holds a qulonglong so it can match the pop-up's item data, which is also qulonglong.
    // mode 2 selects the radio with id 2.
    Content content({{QStringLiteral("on"), true},
                     {QStringLiteral("view"), QVariant::fromValue<qulonglong>(1)},
                     {QStringLiteral("mode"), 2},
                     {QStringLiteral("level"), 3}});
    QCheckBox box;
    QComboBox popUp;
    popUp.addItem(QStringLiteral("List"), QVariant::fromValue<qulonglong>(0));
    popUp.addItem(QStringLiteral("Columns"), QVariant::fromValue<qulonglong>(1));
    QWidget radios;
    QButtonGroup group;
    // Buttons get ids 1 to 3, so mode 2 checks the second button and mode 9 checks none.
    for (int id = 1; id <= 3; ++id)
        group.addButton(new QRadioButton(&radios), id);
    Stepper stepper;
    stepper.setRange(0, 10);
    platform::ui::bind(&box, content.controller, path("on"));
    platform::ui::bind(&popUp, content.controller, path("view"));
    platform::ui::bind(&group, content.controller, path("mode"));
    platform::ui::bind(&stepper, content.controller, path("level"));
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(popUp.currentIndex(), 1);
    EXPECT_TRUE(group.button(2)->isChecked());
    EXPECT_EQ(stepper.value(), 3);

    box.click();
    // activated is emitted by hand because setCurrentIndex does not emit it, and the write follows
    // from activation.
    popUp.activated(0);
    group.button(3)->click();
    // One step at the stepper's increment takes level from 3 to 4.
    stepper.upButton()->click();
    EXPECT_EQ(content.value("on"), false);
    EXPECT_EQ(content.value("view").toULongLong(), 0u);
    EXPECT_EQ(content.value("mode").toInt(), 3);
    EXPECT_EQ(content.value("level").toInt(), 4);
    // Each control wrote once, in the order it was used.
    EXPECT_EQ(content.sets, (QStringList{"on", "view", "mode", "level"}));

    // Changes from elsewhere show; a value no item has selects none.
    content.controller.setValueForKey(true, QStringLiteral("on"));
    content.controller.setValueForKey(QVariant::fromValue<qulonglong>(7), QStringLiteral("view"));
    content.controller.setValueForKey(9, QStringLiteral("mode"));
    EXPECT_TRUE(box.isChecked());
    // No item carries 7, so the pop-up has no current item (index -1).
    EXPECT_EQ(popUp.currentIndex(), -1);
    EXPECT_EQ(group.checkedButton(), nullptr);

    // A refused click leaves the box showing what the content holds.
    content.refused << QStringLiteral("on");
    // The click flips the box and the setter refuses the write, so the binding puts the box back
    // to the content's true.
    box.click();
    EXPECT_TRUE(box.isChecked());
}

TEST(Bindings, LabelsAndWellsGoThroughTransformers)
{
    // The colour is stored as archived bytes, so the well can only show it through the unarchiving
    // transformer.
    const QByteArray red = platform::UserDefaults::archivedDataWithColor(Color::fromQColor(Qt::red));
    Content content({{QStringLiteral("color"), red}, {QStringLiteral("size"), 12}});
    auto archive = platform::ValueTransformer::valueTransformerForName(platform::KeyedUnarchiveFromDataTransformerName);
    ASSERT_TRUE(archive);
    ColorWell well;
    QLabel label, picture;
    // The transformer object is passed directly. It turns data into a colour for the well, and the
    // well's picks are archived back through it.
    platform::ui::bind(&well, content.controller, path("color"), archive);
    platform::ui::bind(&label, content.controller, path("size"));
    // A local transformer that turns a colour into a 4 by 4 image filled with it. The label shows
    // that image as its pixmap.
    struct Swatch : platform::ValueTransformer {
        QMetaType transformedValueClass() const override { return QMetaType::fromType<QImage>(); }
        QVariant transformedValue(const QVariant &value) const override
        {
            QImage image(4, 4, QImage::Format_ARGB32);
            image.fill(value.value<Color>().toQColor());
            return image;
        }
    };
    auto swatch = std::make_shared<Swatch>();
    platform::ValueTransformer::setValueTransformerForName(swatch, QStringLiteral("TestSwatch"));
    // Applies a, then b, and reports b's result type. Reverse is not overridden, so the chain is
    // forward only.
    struct Chain : platform::ValueTransformer {
        std::shared_ptr<platform::ValueTransformer> a, b;
        QMetaType transformedValueClass() const override { return b->transformedValueClass(); }
        QVariant transformedValue(const QVariant &v) const override { return b->transformedValue(a->transformedValue(v)); }
    };
    auto chain = std::make_shared<Chain>();
    chain->a = archive;
    chain->b = swatch;
    platform::ui::bind(&picture, content.controller, path("color"), chain);
    EXPECT_EQ(well.color().toQColor(), QColor(Qt::red));
    EXPECT_EQ(label.text(), "12");
    EXPECT_EQ(picture.pixmap().toImage().pixelColor(1, 1), QColor(Qt::red));

    // A pick in the colour panel goes back archived, and the picture follows.
    well.click();
    ASSERT_TRUE(well.isActive());
    ColorPanel::sharedColorPanel().dialog()->setCurrentColor(Qt::blue);
    // Lets the panel's updates reach the well and the bindings before the checks.
    QApplication::processEvents();
    const auto stored = platform::UserDefaults::colorWithArchivedData(content.value("color").toByteArray());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->toQColor(), QColor(Qt::blue));
    EXPECT_EQ(picture.pixmap().toImage().pixelColor(1, 1), QColor(Qt::blue));
    // Deactivating the well and unregistering the swatch leave the shared panel and the registry
    // as this test found them.
    well.deactivate();
    platform::ValueTransformer::setValueTransformerForName(nullptr, QStringLiteral("TestSwatch"));

    // Binding by a name the registry lacks throws.
    EXPECT_THROW(platform::ui::bind(&label, content.controller, path("size"), QStringLiteral("NoSuchTransformer")), platform::Exception);
}

TEST(Bindings, KeyedUnarchiveFromDataTurnsArchivesIntoFontsAndColoursAndBack)
{
    // This test does not register the transformer; the registry already holds it under this name.
    auto archive = platform::ValueTransformer::valueTransformerForName(QStringLiteral("NSKeyedUnarchiveFromData"));
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->allowsReverseTransformation());
    const Color green = Color::fromQColor(Qt::green);
    // Round trip: reverse archives the colour into data, and forward unarchives it again.
    const QVariant colour = archive->transformedValue(archive->reverseTransformedValue(QVariant::fromValue(green)));
    EXPECT_EQ(colour.value<Color>().toQColor(), QColor(Qt::green));
    const platform::Font font = platform::Font::userFontOfSize(17);
    const QVariant back = archive->transformedValue(archive->reverseTransformedValue(QVariant::fromValue(font)));
    ASSERT_EQ(back.metaType(), QMetaType::fromType<platform::Font>());
    EXPECT_DOUBLE_EQ(back.value<platform::Font>().pointSize(), 17);
    // An invalid variant, bytes that are not an archive, and a non-byte value all give an invalid
    // result instead of throwing.
    for (const QVariant &bad : {QVariant(), QVariant(QByteArray("not an archive")), QVariant(5)})
        EXPECT_FALSE(archive->transformedValue(bad).isValid()) << bad.typeName();
}

TEST(Bindings, EndWithEitherSide)
{
    QLineEdit kept;
    {
        // The controller is destroyed before the field bound to it.
        ObjectController shortLived;
        shortLived.setContent({{QStringLiteral("a"), QStringLiteral("x")}});
        platform::ui::bind(&kept, shortLived, path("a"));
        EXPECT_TRUE(isBound(&kept));
    }
    kept.insert(QStringLiteral("typed"));
    emit kept.editingFinished(); // the source is gone: nothing to write to
    // Neither the signal above nor this commit may reach the destroyed controller.
    commitEditing(&kept);

    ObjectController controller;
    controller.setContent({{QStringLiteral("a"), true}});
    int heard = 0;
    // Only this observer is counted. The box bound below is destroyed before the change, so the
    // change must reach no destroyed control.
    auto handle = controller.observe(path("a"), [&](const QString &, const QVariant &) { ++heard; });
    {
        QCheckBox gone;
        platform::ui::bind(&gone, controller, path("a"));
    }
    controller.setValueForKey(false, QStringLiteral("a"));
    EXPECT_EQ(heard, 1);

    // A path the source refuses leaves the control unbound.
    QCheckBox box;
    // The path's first part is refused with an exception, and the box is left unbound.
    EXPECT_THROW(platform::ui::bind(&box, controller, QStringLiteral("bad.a")), platform::Exception);
    EXPECT_FALSE(isBound(&box));
}

TEST(Bindings, DefaultsValuesArePendingUntilSaved)
{
    platform::TemporaryStandardUserDefaults settings;
    auto controller = std::make_shared<platform::DefaultsController>(
        std::shared_ptr<platform::UserDefaults>(&platform::UserDefaults::standardUserDefaults(), [](auto *) {}),
        QVariantMap{{QStringLiteral("flag"), true}});
    // With immediate apply off, writes stay pending in the controller and nothing is stored.
    controller->setAppliesImmediately(false);
    DefaultsBindingSource source(controller);
    QCheckBox box;
    // The values. prefix binds to the controller's values, not to a selection.
    platform::ui::bind(&box, source, QStringLiteral("values.flag"));
    EXPECT_TRUE(box.isChecked());
    box.click();
    EXPECT_EQ(controller->valueForKey(QStringLiteral("flag")), false);
    // The click changed only the pending value; no value was stored in the defaults.
    EXPECT_FALSE(platform::UserDefaults::standardUserDefaults().hasStoredValueForKey(QStringLiteral("flag")));
    // Reverting drops the pending false, and the binding hears it and checks the box again.
    controller->revert();
    EXPECT_TRUE(box.isChecked()) << "the revert shows in the box";
}

TEST(ArrayController, SortsKeepsTheSelectionOnItsRowAndEditsTheSelectedRow)
{
    ArrayController rows;
    // Content order is beta, Alpha, gamma, and the third row has no n.
    rows.setContent({{{"name", "beta"}, {"n", 2}}, {{"name", "Alpha"}, {"n", 1}}, {{"name", "gamma"}}});
    EXPECT_EQ(rows.selectionIndex(), 0) << "the first row is selected";
    std::vector<QVariant> heard;
    // Records the selected row's n each time it changes.
    platform::Subscription watch = rows.observeKeyPath(path("n"), [&] { heard.push_back(rows.valueForKeyPath(path("n"))); });

    // Sorting by name arranges the rows as Alpha, beta, gamma. Content row 0 (beta) moves to
    // arranged row 1, yet selectionIndex stays 0, so the selection is kept as a content index.
    rows.setSortDescriptors({{QStringLiteral("name"), true, true}});
    QStringList names;
    for (const QVariantMap &row : rows.arrangedObjects())
        names << row.value("name").toString();
    EXPECT_EQ(names, (QStringList{"Alpha", "beta", "gamma"})) << "compared as the user's language sorts text";
    EXPECT_EQ(rows.selectionIndex(), 0) << "the selection stays on its row";
    EXPECT_EQ(rows.arrangedRowOfContentIndex(0), 1);

    // Selects content row 2, gamma, which has no n.
    rows.setSelectionIndex(2);
    EXPECT_FALSE(rows.valueForKeyPath(path("n")).isValid()) << "a key the row lacks";
    // Writes only into the selected content row; no other row gains the key.
    rows.setValueForKeyPath(3, path("n"));
    EXPECT_EQ(rows.content()[2].value("n"), 3);
    EXPECT_FALSE(rows.content()[0].contains("x"));
    rows.setSelectionIndex(std::nullopt);
    rows.setValueForKeyPath(9, path("n")); // no selection: nothing changes
    rows.setSelectionIndex(7);             // out of range: none
    EXPECT_EQ(rows.selectionIndex(), std::nullopt);
    // Four notifications: the sort (beta, 2), selecting gamma (no n), writing 3, and clearing the
    // selection. The write with no selection and the out-of-range select, which leaves nothing
    // selected, tell nothing.
    EXPECT_EQ(heard, (std::vector<QVariant>{QVariant(2), QVariant(), QVariant(3), QVariant()}));

    // n is now 2, 1 and 3, so sorting by n descending puts 3 first.
    rows.setSortDescriptors({{QStringLiteral("n"), false, false}});
    EXPECT_EQ(rows.arrangedObjects().first().value("n"), 3);
    // A key path without the selection. prefix is refused with an exception.
    EXPECT_THROW(rows.valueForKeyPath(QStringLiteral("n")), platform::Exception);
}

TEST(ArrayController, ATableShowsTheArrangedRowsAndSharesTheSelection)
{
    ArrayController rows;
    // Otherwise the controller would select the first row on its own, as the previous test shows;
    // here the table starts with nothing selected.
    rows.setAvoidsEmptySelection(false);
    rows.setContent({{{"name", "b"}}, {{"name", "a"}}, {{"name", "c"}}});
    // The arranged order is a, b, c, against the content order b, a, c.
    rows.setSortDescriptors({{QStringLiteral("name"), true, false}});
    QTableView table;
    rows.bindTable(&table, {{QStringLiteral("name"), QStringLiteral("Name")}});
    ASSERT_EQ(table.model()->rowCount(), 3);
    EXPECT_EQ(table.model()->index(0, 0).data(), "a");
    EXPECT_EQ(table.model()->headerData(0, Qt::Horizontal), "Name");
    EXPECT_TRUE(table.selectionModel()->selectedRows().isEmpty());

    rows.setSelectionIndex(0); // "b", shown second
    ASSERT_EQ(table.selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table.selectionModel()->selectedRows().first().row(), 1);

    // A row picked in the view maps back to its content index: arranged row 2 is content row 2, c.
    table.selectRow(2); // "c"
    EXPECT_EQ(rows.selectionIndex(), 2);
    // The write goes to content row 2, which stays arranged row 2 after the change, so that cell
    // shows z.
    rows.setValueForKeyPath(QStringLiteral("z"), path("name"));
    EXPECT_EQ(table.model()->index(2, 0).data(), "z");

    // Selects a, which is content index 1.
    table.selectRow(0); // "a"
    // Clearing the sort restores content order b, a, z. a moves to view row 1, and the view's
    // selection moves with it.
    rows.setSortDescriptors({});
    EXPECT_EQ(table.model()->index(0, 0).data(), "b");
    EXPECT_EQ(table.selectionModel()->selectedRows().first().row(), 1) << "the view follows the rearranged row";
    EXPECT_EQ(rows.selectionIndex(), 1);
}

TEST(Stepper, StepsWithinItsRangeAndSaturates)
{
    Stepper stepper;
    std::vector<qint64> told;
    stepper.setValueDidChange([&](qint64 v) { told.push_back(v); });
    // Full qint64 range with an increment of max: 5 plus max would overflow, so the step stops at
    // max.
    stepper.setRange(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
    stepper.setIncrement(std::numeric_limits<qint64>::max());
    stepper.setValue(5);
    stepper.upButton()->click();
    EXPECT_EQ(stepper.value(), std::numeric_limits<qint64>::max());
    stepper.upButton()->click(); // at the end: nothing changes, nothing told
    // Narrowing the range clamps the value from max to 1 without telling the callback.
    stepper.setRange(-1, 1);
    EXPECT_EQ(stepper.value(), 1);
    stepper.setIncrement(1);
    stepper.downButton()->click();
    stepper.downButton()->click();
    stepper.downButton()->click();
    // The callback heard only max, 0 and -1. The second up click, the clamp to 1 and the third
    // down click at -1 told nothing.
    EXPECT_EQ(told, (std::vector<qint64>{std::numeric_limits<qint64>::max(), 0, -1}));
}
