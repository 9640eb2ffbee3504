/*
 * Tests the process-wide registry that maps names to shared value transformers, the forward-only
 * default of a transformer, and how a font's display name is derived from its face name. A test
 * transformer that doubles integers is registered, replaced and removed under one name. The
 * registry is shared state, so the first test ends with that name unregistered again.
 */
#include "platform/core/Exception.h"
#include "platform/settings/ValueTransformer.h"
#include "platform/text/Font.h"

#include <gtest/gtest.h>

namespace {

// Overrides only the forward pair and inherits the base class's reverse behaviour, which the first
// test expects to refuse by throwing; 21 transforms to 42.
class Doubling : public platform::ValueTransformer {
public:
    QMetaType transformedValueClass() const override { return QMetaType::fromType<int>(); }
    QVariant transformedValue(const QVariant &value) const override { return value.toInt() * 2; }
};

} // namespace

TEST(ValueTransformer, RegistryFindsTransformersByName)
{
    using platform::ValueTransformer;
    auto doubling = std::make_shared<Doubling>();
    ValueTransformer::setValueTransformerForName(doubling, "DoublingTransformer");
    EXPECT_EQ(ValueTransformer::valueTransformerForName("DoublingTransformer"), doubling);
    EXPECT_TRUE(ValueTransformer::valueTransformerNames().contains("DoublingTransformer"));
    EXPECT_EQ(ValueTransformer::valueTransformerForName("DoublingTransformer")->transformedValue(21), 42);
    EXPECT_EQ(ValueTransformer::valueTransformerForName("Other"), nullptr);

    // Forward only unless the transformer says otherwise.
    EXPECT_FALSE(doubling->allowsReverseTransformation());
    // Reversing is asked for even though it is not allowed, and the call throws rather than
    // returning an invalid value.
    EXPECT_THROW(doubling->reverseTransformedValue(42), platform::Exception);

    // A second registration replaces the first; nullptr removes the name.
    auto other = std::make_shared<Doubling>();
    ValueTransformer::setValueTransformerForName(other, "DoublingTransformer");
    EXPECT_EQ(ValueTransformer::valueTransformerForName("DoublingTransformer"), other);
    ValueTransformer::setValueTransformerForName(nullptr, "DoublingTransformer");
    EXPECT_EQ(ValueTransformer::valueTransformerForName("DoublingTransformer"), nullptr);
    // An empty name is refused with an exception even when the transformer is not null.
    EXPECT_THROW(ValueTransformer::setValueTransformerForName(other, ""), platform::Exception);
}

TEST(Font, DisplayNameIsFamilyAndStyleWithoutThePlainStyle)
{
    const struct {
        const char *name;
        const char *display;
    } cases[] = {
        {"Helvetica", "Helvetica"},
        {"Times-Roman", "Times"},
        {"NoSuchFace-BoldItalic", "No Such Face Bold Italic"},
        {"Arial-BoldMT", "Arial Bold"},
        {"", ""},
    };
    // Each case builds a 12-point font from the face name. The expected values show that a plain
    // style after the hyphen is dropped, a run-together name is split at its capitals, a trailing
    // MT is dropped, and an empty name gives an empty display name.
    for (const auto &c : cases)
        EXPECT_EQ(platform::Font(c.name, 12).displayName(), QString::fromLatin1(c.display)) << c.name;
}
