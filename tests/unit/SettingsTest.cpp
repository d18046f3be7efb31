// The settings value: its table, its defaults and the words of its choices.
#include "core/Settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

// Runs every pair of the enum's word table through both the free functions and the Choice wrapper,
// built once from the enum value and once from its word. The checks are EXPECTs, so one wrong pair
// doesn't hide the next.
template <class E>
void expectWordsBothWays()
{
    for (const auto& [choice, word] : ChoiceWords<E>::words) {
        EXPECT_EQ(textOf(choice), word);
        EXPECT_EQ(choiceOf<E>(word), choice) << word;
        EXPECT_EQ(Choice<E>(choice).text(), word);
        EXPECT_EQ(Choice<E>(std::string(word)), choice) << word;
    }
    // A word no choice has is kept as it was, and names none.
    const Choice<E> other(std::string("Normal "));
    // The trailing space must survive: text() gives back the stored string untrimmed, while
    // value() is empty because the lookup wants an exact word.
    EXPECT_EQ(other.text(), "Normal ");
    EXPECT_EQ(other.value(), std::nullopt);
}

TEST(Settings, ChoicesAreStoredAsTheirWords)
{
    expectWordsBothWays<Quality>();
    expectWordsBothWays<AudioCodec>();
    expectWordsBothWays<SubtitleSource>();
    EXPECT_EQ(textOf(Quality::DoublePass), "doublepass");
    EXPECT_EQ(textOf(AudioCodec::Libgsm), "libgsm");
    EXPECT_EQ(textOf(SubtitleSource::Sid), "sid");
}

TEST(Settings, TheTableDescribesEverySettingOnceAndGivesTheDefaults)
{
    const Settings defaults;
    std::set<std::string> names;
    for (const Settings::Field& field : Settings::table()) {
        // insert().second is false when the name is already in the set, which catches a setting
        // listed twice.
        EXPECT_TRUE(names.insert(field.name).second) << field.name;
        EXPECT_NE(std::find(Settings::sections().begin(), Settings::sections().end(), field.section),
                  Settings::sections().end())
            << field.name;
        EXPECT_EQ(defaults.get(field), field.defaultValue) << field.name;
        // Compares addresses, so field() has to point into the table itself and not at a copy.
        EXPECT_EQ(Settings::field(field.name), &field);
    }
    // Adding or removing a setting means changing this count too.
    EXPECT_EQ(names.size(), 30u);
    EXPECT_EQ(Settings::field("no_such_setting"), nullptr);
    EXPECT_EQ(defaults, Settings::defaults());
    EXPECT_EQ(defaults.dpg_quality, Quality::Normal);
    EXPECT_EQ(defaults.audio_codec, AudioCodec::Mp2);
    EXPECT_EQ(defaults.subtitles_source, SubtitleSource::Auto);
}

TEST(Settings, EachFieldIsSetAndReadThroughTheTable)
{
    Settings settings;
    // field() gives a null pointer for an unknown name, so the names dereferenced here must exist
    // in the table.
    settings.set(*Settings::field("video_width"), 128);
    settings.set(*Settings::field("audio_mono"), true);
    settings.set(*Settings::field("subtitles_font"), std::string("Serif"));
    settings.set(*Settings::field("dpg_quality"), std::string("doublepass"));
    EXPECT_EQ(settings.video_width, 128);
    EXPECT_TRUE(settings.audio_mono);
    EXPECT_EQ(settings.subtitles_font, "Serif");
    EXPECT_EQ(settings.dpg_quality, Quality::DoublePass);
    // A choice is read back through the table as its word in a string, not as the enum value.
    EXPECT_EQ(settings.get(*Settings::field("dpg_quality")), Settings::Value(std::string("doublepass")));
    EXPECT_NE(settings, Settings::defaults());
}

}  // namespace
