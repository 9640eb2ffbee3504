/*
 * Tests that QNExceptionController raises a platform::Exception carrying its name and the given
 * reason, and that WLUIString methods get their texts from platform::Bundle. The WLUIStringKeys
 * fixture swaps the bundle's table for one that answers each key with "!" appended, so the key
 * each method looks up can be read from its result. An empty override shows that a missing key
 * answers the key itself, and with no override the shipped table must give every sampled method a
 * text of its own. Each override is cleared after use so that later tests see the shipped table.
 */
#include "model/QNExceptionController.h"
#include "model/WLUIString.h"
#include "platform/core/Bundle.h"

#include <gtest/gtest.h>

TEST(QNExceptionController, RaisesTheNamedExceptionWithTheExactReason)
{
    // The empty reason checks that even an empty string is passed through unchanged rather than
    // replaced.
    for (const QString &reason : {QStringLiteral("Unexpected situation"), QStringLiteral(""), QStringLiteral("Invalid item")}) {
        try {
            QNExceptionController::raiseWithString(reason);
            // This is reached only when raiseWithString returns normally, and FAIL returns from
            // the test, so the reasons after it are not tried.
            FAIL() << "did not raise";
        } catch (const platform::Exception &e) {
            EXPECT_EQ(e.name(), "QNException");
            EXPECT_EQ(e.name(), QNExceptionController::name());
            EXPECT_EQ(e.reason(), reason);
            // No extra user info is attached; the name and reason are the whole content.
            EXPECT_TRUE(e.userInfo().isEmpty());
        }
    }
}

class WLUIStringKeys : public ::testing::Test {
protected:
    // A table that answers "<key>!" for every key, so the key looked up is visible.
    void SetUp() override { platform::Bundle::overrideTable({}, echoTable()); }
    // Clearing here keeps the echo table away from tests such as
    // ShippedTableHasATextForEveryMethod, which read the shipped resource.
    void TearDown() override { platform::Bundle::clearOverrides(); }
    static QHash<QString, QString> echoTable()
    {
        QHash<QString, QString> t;
        // Every key named in the rows below must be listed here, or its method answers the bare
        // key without "!" and the row fails. Odd spellings like "makePalinText" are the keys as
        // they stand.
        for (const char *k : {"views", "listview", "treeview", "makePalinText", "editItem", "addSibling", "insertSibling",
                              "addChildByOutlineExpanded", "expandByList", "openItemTreeInSeparateTab", "closeTab", "addTab",
                              "expandParentByList", "numbering", "label", "importExport", "red", "orange", "brown", "green",
                              "blue", "purple", "gray", "unexpectedStuationHasOccured", "messageReportPath",
                              "messageSendReport", "NotSupportedOSVersion", "messageRequiredOSVer",
                              "labelNameInfoHasInconsistency", "labelColorInfoHasInconsistency",
                              "fileIsGeneratedByNewerApplication", "delete", "cut", "homeWebSiteURL"})
            t.insert(k, QString::fromLatin1(k) + "!");
        return t;
    }
};

TEST_F(WLUIStringKeys, MethodsWhoseKeyDiffersLookUpTheirOwnKey)
{
    // Each row pairs a static method with the key it must pass to the bundle; for example,
    // makePlainText must answer "makePalinText!". prefLabel and label share the key "label".
    const std::pair<QString (*)(), const char *> rows[] = {
        {&WLUIString::view, "views"},
        {&WLUIString::listView, "listview"},
        {&WLUIString::treeView, "treeview"},
        {&WLUIString::makePlainText, "makePalinText"},
        {&WLUIString::edit, "editItem"},
        {&WLUIString::add, "addSibling"},
        {&WLUIString::insertAndAddItem, "insertSibling"},
        {&WLUIString::addChildByOutlineStyle, "addChildByOutlineExpanded"},
        {&WLUIString::expandByOutline, "expandByList"},
        {&WLUIString::openItemInSeparateTab, "openItemTreeInSeparateTab"},
        {&WLUIString::closeItemInSeparateTab, "closeTab"},
        {&WLUIString::addItemAndOpenInATab, "addTab"},
        {&WLUIString::expandParentByOutline, "expandParentByList"},
        {&WLUIString::prefNumbering, "numbering"},
        {&WLUIString::prefLabel, "label"},
        {&WLUIString::label, "label"},
        {&WLUIString::import_export, "importExport"},
        {&WLUIString::defaultLabelName1, "red"},
        {&WLUIString::defaultLabelName2, "orange"},
        {&WLUIString::defaultLabelName3, "brown"},
        {&WLUIString::defaultLabelName4, "green"},
        {&WLUIString::defaultLabelName5, "blue"},
        {&WLUIString::defaultLabelName6, "purple"},
        {&WLUIString::defaultLabelName7, "gray"},
        {&WLUIString::unexpectedStuation, "unexpectedStuationHasOccured"},
        {&WLUIString::saveTheReportAt, "messageReportPath"},
        {&WLUIString::pleaseSendTheReport, "messageSendReport"},
        {&WLUIString::notSupportedVersionOfOS, "NotSupportedOSVersion"},
        {&WLUIString::osVersionRequired, "messageRequiredOSVer"},
        {&WLUIString::labelNamesHasInconsistency, "labelNameInfoHasInconsistency"},
        {&WLUIString::labelColorsHasInconsistency, "labelColorInfoHasInconsistency"},
        {&WLUIString::laterFileVersion, "fileIsGeneratedByNewerApplication"},
        {&WLUIString::delete_, "delete"},
        {&WLUIString::cut, "cut"},
        {&WLUIString::homeWebSiteURL, "homeWebSiteURL"},
    };
    // Streaming the key into the failure message names the row that failed.
    for (const auto &[method, key] : rows)
        EXPECT_EQ(method(), QString::fromLatin1(key) + "!") << key;
}

TEST(WLUIString, MissingKeyAnswersTheKeyItself)
{
    platform::Bundle::overrideTable({}, {});
    // With no entry for the key, the result is the key "brown" itself rather than a text.
    EXPECT_EQ(WLUIString::defaultLabelName3(), "brown");
    EXPECT_EQ(WLUIString::makePlainText(), "makePalinText");
    // EXPECT failures do not return early, so this clearing is reached even when a check above
    // fails.
    platform::Bundle::clearOverrides();
}

TEST(WLUIString, ShippedTableHasATextForEveryMethod)
{
    // Every text of the English table differs from its key, so a text missing
    // from the resource would show up as its key.
    const std::pair<QString (*)(), const char *> sample[] = {
        {&WLUIString::makePlainText, "makePalinText"}, {&WLUIString::defaultLabelName3, "brown"},
        {&WLUIString::edit, "editItem"}, {&WLUIString::progressMessageAtComputingResionsToPrint,
                                           "progressMessageAtComputingResionsToPrint"}};
    for (const auto &[method, key] : sample) {
        EXPECT_FALSE(method().isEmpty());
        // A text that is neither empty nor equal to its key shows that the lookup found a real
        // entry.
        EXPECT_NE(method(), QString::fromLatin1(key));
    }
    // The English text "Brown" differs from its key "brown" only by case, so this exact comparison
    // catches a lookup that fell back to the key.
    EXPECT_EQ(WLUIString::defaultLabelName3(), "Brown");
}
