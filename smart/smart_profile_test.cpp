/*
 * Checks the built-in SMART profile tables: the entry counts per profile and overall, which
 * profiles carry a match rule, rows compared against a text file, and how an attribute id is
 * named.
 */
#include "smart_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Rows = std::vector<std::pair<int, std::string>>;

// Flattens the first count entries into (id, name) pairs in stored order, so comparisons see both
// order and repeats.
Rows rowsOf(const SmartProfile* profile) {
    Rows rows;
    for (uint32_t i = 0; i < profile->count; ++i)
        rows.emplace_back(profile->entries[i].id, profile->entries[i].name);
    return rows;
}

TEST(SmartProfiles, EntryCountsPerProfile) {
    // Expected entry counts indexed by profile number; their sum is the 1207 checked below.
    const uint32_t expected[kSmartProfileCount] = {58, 25, 25, 19, 28, 28, 24, 15, 30, 30, 28, 26,
                                                   28, 1,  22, 23, 16, 8,  20, 27, 29, 30, 28, 46,
                                                   28, 30, 35, 30, 30, 26, 30, 26, 25, 14, 31, 28,
                                                   38, 9,  37, 11, 12, 29, 14, 30, 23, 21, 21, 15};
    size_t total = 0;
    std::set<std::string> names;
    for (size_t i = 0; i < kSmartProfileCount; ++i) {
        SCOPED_TRACE(testing::Message() << "profile " << i);
        ASSERT_NE(smartProfiles[i], nullptr);
        EXPECT_EQ(smartProfiles[i]->count, expected[i]);
        for (const auto& [id, name] : rowsOf(smartProfiles[i])) {
            EXPECT_NE(id, 0);
            EXPECT_FALSE(name.empty());
            EXPECT_NE(name, "Unknown Attribute");
            names.insert(name);
        }
        total += smartProfiles[i]->count;
    }
    EXPECT_EQ(total, 1207u);
    // Distinct names over all profiles: a name shared by several profiles counts once.
    EXPECT_EQ(names.size(), 382u);
}

// Every profile that a rule may pick has one; the NVMe names are only reached directly, and the
// default profile is empty.
TEST(SmartProfiles, MatchRulesAndDefault) {
    // The i + 1 bound leaves out the last profile, index 47, which is checked on its own below.
    for (size_t i = 0; i + 1 < kSmartProfileCount; ++i) {
        SCOPED_TRACE(testing::Message() << "profile " << i);
        EXPECT_NE(smartProfiles[i]->match, nullptr);
    }
    EXPECT_EQ(smartProfiles[47]->match, nullptr);
    EXPECT_EQ(smartDefaultProfile.count, 0u);
    EXPECT_EQ(smartDefaultProfile.match, nullptr);
}

// Whole profiles and the first rows of others, against rows written out apart from the code.
TEST(SmartProfiles, QuotedRowsVerbatim) {
    std::ifstream file(SMART_TESTDATA_DIR "/quoted_rows.txt");
    ASSERT_TRUE(file) << "quoted_rows.txt missing";
    const std::regex lineForm(R"(^(\d+) (all|begins): (.*)$)");
    // A row is a number, a space and a quoted name, then ", " or the end of the text: 1 "A", 9 "B"
    // gives (1, A) and (9, B).
    const std::regex rowForm(R"re((\d+) "([^"]*)"(, |$))re");
    std::string line;
    int profiles = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') continue;
        SCOPED_TRACE(line.substr(0, 40));
        std::smatch head;
        ASSERT_TRUE(std::regex_match(line, head, lineForm));
        const int profile = std::stoi(head[1]);
        ASSERT_LT(profile, int(kSmartProfileCount));
        const std::string text = head[3];
        Rows quoted;
        size_t parsed = 0;
        for (std::sregex_iterator it(text.begin(), text.end(), rowForm), end; it != end; ++it) {
            // The iterator silently skips text that is not a row; requiring each match to start
            // where the last one ended makes stray text fail.
            ASSERT_EQ(size_t(it->position()), parsed) << "not a row at " << parsed;
            quoted.emplace_back(std::stoi((*it)[1]), (*it)[2]);
            parsed += it->length();
        }
        // Catches trailing text after the last row.
        ASSERT_EQ(parsed, text.size());
        Rows rows = rowsOf(smartProfiles[profile]);
        // "begins" compares only the profile's first rows. A profile shorter than the quote keeps
        // all its rows and so fails the comparison.
        if (head[2] == "begins" && rows.size() > quoted.size()) rows.resize(quoted.size());
        EXPECT_EQ(rows, quoted);
        ++profiles;
    }
    // Every data line of the file counts, so a lost or extra line fails here.
    EXPECT_EQ(profiles, 6);
}

TEST(SmartAttributeName, FirstRowInStoredOrderElseUnknown) {
    struct Case {
        int profile;  // -1: the default profile, -2: no profile at all
        uint8_t id;
        const char* name;
    } cases[] = {
        {0, 13, "Soft Read Error Rate"},  {0, 201, "Soft Read Error Rate"},
        {0, 254, "Free Fall Protection"}, {0, 0, "Unknown Attribute"},
        {0, 255, "Unknown Attribute"},    {46, 255, "Remaining Life"},
        {46, 242, "Total Host Reads"},    {47, 15, "Number of Error Information Log Entries"},
        {47, 16, "Unknown Attribute"},    {13, 187, "Total Erase Count"},
        {13, 9, "Unknown Attribute"},     {-1, 9, "Unknown Attribute"},
        {-2, 9, "Unknown Attribute"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "profile " << c.profile << " id " << int(c.id));
        // Maps -1 to the empty default profile and -2 to a null pointer; both must give "Unknown
        // Attribute".
        const SmartProfile* profile = c.profile >= 0    ? smartProfiles[c.profile]
                                      : c.profile == -1 ? &smartDefaultProfile
                                                        : nullptr;
        EXPECT_STREQ(smartAttributeName(c.id, profile), c.name);
    }
}

}  // namespace
