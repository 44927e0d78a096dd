/*
 * Drives ConfigStore against real files in a fresh temporary folder per test, with the service log
 * opened there so tests can check what Load logged. Each test plants a file, link or folder, calls
 * Load, then checks return values, that out-parameters stay untouched on failure, the bytes and
 * mode on disk, and that nothing but config.json is left in the folder. The fixture's `store`
 * starts unloaded; tests that need another load build a fresh ConfigStore or call Load again.
 */
#include "config_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "log.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    // The temporary stream truncates or creates the file and closes at the end of the statement,
    // so the text is on disk before the next line runs.
    std::ofstream(path, std::ios::binary) << text;
}

// Lists every entry, so a leftover temporary or a planted entry shows up in the comparisons.
std::set<std::string> filesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    return names;
}

class ConfigStoreTest : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp gives each test its own root; config.json lives in root/etc so the log sits
        // outside the configuration folder.
        std::string pattern = (fs::temp_directory_path() / "configtest.XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root = pattern;
        dir = root / "etc";
        fs::create_directories(dir);
        file = dir / "config.json";
        logPath = root / "service.log";
        // Opened under root so log() sees what Load writes.
        ASSERT_EQ(logOpen(logPath.c_str(), nullptr, 0), 0);
    }
    void TearDown() override {
        logClose();
        // remove_all also removes planted links without following them.
        fs::remove_all(root);
    }
    std::string log() { return readFile(logPath); }

    fs::path root, dir, file, logPath;
    // Default-constructed and unloaded; each test calls Load when it needs it.
    ConfigStore store;
};

TEST_F(ConfigStoreTest, NoFileGivesDefaultsAndFirstWriteCreatesPrivateFile) {
    ASSERT_TRUE(store.Load(dir.string()));
    EXPECT_EQ(store.Path(), file.string());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(log().find("<12>"), std::string::npos);  // level 4 notice
    EXPECT_NE(log().find("fail to load config file - using default settings"), std::string::npos);

    // The admin's password is the empty one, not the text "null".
    std::string password = "x";
    // kFound for the default "" password, unlike a missing member, which GetString would read as
    // "null".
    EXPECT_EQ(store.FindString(password, "password"), ConfigRead::kFound);
    EXPECT_EQ(password, "");
    int port = -1;
    // The defaults have no settings section: FindInt leaves port at -1, while GetInt below still
    // returns true and reads 0.
    EXPECT_EQ(store.FindInt(port, "settings", "ServerPort"), ConfigRead::kMissing);
    EXPECT_EQ(port, -1);
    EXPECT_TRUE(store.GetInt(port, "settings", "ServerPort"));
    EXPECT_EQ(port, 0);

    mode_t oldMask = umask(0);  // the mode must not depend on the caller's umask
    // The first write creates the file through mkostemp, which gives 0600 whatever the umask is.
    EXPECT_TRUE(store.SetInt(8080, "settings", "ServerPort"));
    umask(oldMask);
    ASSERT_TRUE(fs::exists(file));
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // Only config.json remains: the temporary was renamed into place.
    EXPECT_EQ(filesIn(dir), std::set<std::string>{"config.json"});

    value onDisk;
    ASSERT_TRUE(json::parse(readFile(file), onDisk));
    // The default password is on disk too, since every write serializes the whole document.
    EXPECT_EQ(onDisk, value({{"password", ""}, {"settings", {{"ServerPort", 8080}}}}));

    // A second store reads the written file from scratch.
    ConfigStore reloaded;
    ASSERT_TRUE(reloaded.Load(dir.string()));
    EXPECT_EQ(reloaded.FindString(password, "password"), ConfigRead::kFound);
    EXPECT_EQ(password, "");
    EXPECT_TRUE(reloaded.GetInt(port, "settings", "ServerPort"));
    EXPECT_EQ(port, 8080);
}

TEST_F(ConfigStoreTest, TypedReadsFollowTheConversionRules) {
    // Values of several JSON types, so each typed read's conversion is checked.
    writeFile(file, R"({
        "password": "pw",
        "settings": {"ServerPort": "0x3C", "RestrictLocal": true, "SMARTInterval": 30.9,
                     "Octal": "017", "Zero": 0, "Null": null, "Neg": -1, "Name": "box 1"},
        "domain1": {"RebuildPriority": 2}
    })");
    ASSERT_TRUE(store.Load(dir.string()));
    struct Case {
        const char* section;
        const char* key;
        int asInt;
        unsigned asUInt;
        const char* asText;
        ConfigRead presence;
    };
    // Each row gives the expected GetInt, GetUInt and GetString results and FindInt's presence;
    // e.g. "0x3C" reads 60, "017" reads 15, 30.9 truncates to 30, true reads 1, -1 read unsigned
    // gives 0xFFFFFFFF, and non-numeric text reads 0.
    const Case cases[] = {
        {"settings", "ServerPort", 60, 60, "0x3C", ConfigRead::kFound},
        {"settings", "RestrictLocal", 1, 1, "true", ConfigRead::kFound},
        {"settings", "SMARTInterval", 30, 30, "30.9", ConfigRead::kFound},
        {"settings", "Octal", 15, 15, "017", ConfigRead::kFound},
        {"settings", "Zero", 0, 0, "0", ConfigRead::kFound},  // a stored 0 is present
        {"settings", "Neg", -1, 0xFFFFFFFFu, "-1", ConfigRead::kFound},
        {"settings", "Name", 0, 0, "box 1", ConfigRead::kFound},
        {"settings", "Null", 0, 0, "null", ConfigRead::kMissing},
        {"settings", "Absent", 0, 0, "null", ConfigRead::kMissing},
        {"domain1", "RebuildPriority", 2, 2, "2", ConfigRead::kFound},
        {"domain0", "RebuildPriority", 0, 0, "null", ConfigRead::kMissing},  // no section
        {"password", "deeper", 0, 0, "null", ConfigRead::kMissing},          // not an object
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.section << "/" << c.key);
        // Starting values -5 and 5 differ from every expected result, so a read that skipped its
        // output would be caught.
        int i = -5;
        unsigned u = 5;
        std::string text;
        ASSERT_TRUE(store.GetInt(i, c.section, c.key));
        ASSERT_TRUE(store.GetUInt(u, c.section, c.key));
        ASSERT_TRUE(store.GetString(text, c.section, c.key));
        EXPECT_EQ(i, c.asInt);
        EXPECT_EQ(u, c.asUInt);
        EXPECT_EQ(text, c.asText);
        int found = -5;
        EXPECT_EQ(store.FindInt(found, c.section, c.key), c.presence);
        // FindInt sets `found` only on kFound; otherwise -5 must remain.
        EXPECT_EQ(found, c.presence == ConfigRead::kFound ? c.asInt : -5);
    }
    value all;
    // With no key GetValue copies the whole document.
    ASSERT_TRUE(store.GetValue(all));
    EXPECT_EQ(json::member(all, "password"), "pw");
}

TEST_F(ConfigStoreTest, UnusableFileFailsEveryAccessAndIsKept) {
    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    // Each case plants a file Load must reject: the folder fails at reading, the others at parsing
    // or at the object check.
    const Case cases[] = {
        {"syntax error", [&] { writeFile(file, "{\"password\": \"secret\",}"); }},
        {"empty file", [&] { writeFile(file, ""); }},
        {"not an object", [&] { writeFile(file, "[\"password\", \"\"]"); }},
        {"invalid UTF-8", [&] { writeFile(file, "{\"password\": \"\xC3\x28\"}"); }},
        {"unreadable (a folder)", [&] { fs::create_directory(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // remove_all clears either the previous case's file or its folder.
        fs::remove_all(file);
        // Emptying the log makes the check below see only this Load's lines.
        writeFile(logPath, "");
        c.plant();
        // A folder has no bytes to compare, so only its kind is checked afterwards.
        const bool isDir = fs::is_directory(file);
        const std::string before = isDir ? "" : readFile(file);

        ConfigStore s;
        ASSERT_TRUE(s.Load(dir.string()));  // the service still starts
        EXPECT_NE(log().find("<11>"), std::string::npos) << log();

        int i = 7;
        std::string text = "untouched";
        value v = "untouched";
        MailSettings mail;
        mail.Sender = "untouched";
        // One element in, so the check below shows GetTasks clearing it even when it fails.
        std::vector<ScheduledTask> tasks(1);
        EXPECT_FALSE(s.GetInt(i, "settings", "ServerPort"));
        EXPECT_FALSE(s.GetString(text, "password"));
        EXPECT_EQ(s.FindString(text, "password"), ConfigRead::kUnreadable);
        EXPECT_FALSE(s.GetValue(v, "settings"));
        EXPECT_FALSE(s.GetTasks(tasks));
        EXPECT_FALSE(s.GetMailSettings(mail));
        EXPECT_EQ(i, 7);
        EXPECT_EQ(text, "untouched");
        EXPECT_EQ(v, "untouched");
        EXPECT_EQ(mail.Sender, "untouched");
        EXPECT_TRUE(tasks.empty());

        // Neither write may replace the bad file, and only config.json may remain, so no temporary
        // was made either.
        EXPECT_FALSE(s.SetString("", "password"));
        EXPECT_FALSE(s.SetValue(value::object({{"password", ""}})));
        EXPECT_EQ(fs::is_directory(file), isDir);
        if (!isDir) {
            EXPECT_EQ(readFile(file), before);
        }
        EXPECT_EQ(filesIn(dir), std::set<std::string>{"config.json"});
    }

    // Once repaired, loading again brings the store back.
    fs::remove_all(file);
    writeFile(file, R"({"password": "secret"})");
    // The fixture store is loaded here for the first time, after the repair.
    ASSERT_TRUE(store.Load(dir.string()));
    std::string password;
    EXPECT_TRUE(store.GetString(password, "password"));
    EXPECT_EQ(password, "secret");
}

TEST_F(ConfigStoreTest, NotLoadedStoreRefusesAccess) {
    int i = 3;
    // Before Load the state is kNotLoaded, so both calls fail and i keeps 3.
    EXPECT_FALSE(store.GetInt(i, "settings", "ServerPort"));
    EXPECT_FALSE(store.SetInt(1, "settings", "ServerPort"));
    EXPECT_EQ(i, 3);
}

// A write that fails leaves the old file whole, no temporary file behind, and the document as
// it was.
TEST_F(ConfigStoreTest, FailedWriteKeepsOldFileAndDocument) {
    const std::string original = R"({"password": "secret", "settings": {"ServerPort": 8080}})";
    struct Case {
        const char* name;
        std::function<void()> before;
        std::function<void()> after;
    };
    const Case cases[] = {
        {"file size limit hit in the middle of the write",
         [] {
             // A real short write: the kernel refuses bytes beyond the limit.
             signal(SIGXFSZ, SIG_IGN);
             rlimit lim;
             getrlimit(RLIMIT_FSIZE, &lim);
             // A 100-byte soft limit is far below the new text with its 4096-byte banner, so the
             // write stops partway; ignoring SIGXFSZ turns the overrun into a write error instead
             // of killing the process.
             lim.rlim_cur = 100;
             setrlimit(RLIMIT_FSIZE, &lim);
         },
         [] {
             rlimit lim;
             getrlimit(RLIMIT_FSIZE, &lim);
             // Raises the soft limit to the hard one so later writes in this process are not cut
             // short.
             lim.rlim_cur = lim.rlim_max;
             setrlimit(RLIMIT_FSIZE, &lim);
             signal(SIGXFSZ, SIG_DFL);
         }},
        {"link loop",
         [&] {
             // The original moves aside and config.json becomes a link to itself, which
             // resolveLinks follows until its hop limit and then gives up on.
             fs::rename(file, dir / "saved.json");
             fs::create_symlink("config.json", file);
         },
         [&] {
             fs::remove(file);
             // Puts the original back under its name for the checks below.
             fs::rename(dir / "saved.json", file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(file, original);
        ConfigStore s;
        // Load runs before c.before(), so the store is ready with the original document.
        ASSERT_TRUE(s.Load(dir.string()));
        const auto filesBefore = filesIn(dir);

        c.before();
        bool written = s.SetString(std::string(4096, 'b'), "settings", "Banner");
        c.after();

        EXPECT_FALSE(written);
        // The old file is intact byte for byte and no temporary is left.
        EXPECT_EQ(readFile(file), original);
        EXPECT_EQ(filesIn(dir), std::set<std::string>{"config.json"});
        std::string banner;
        int port = 0;
        // The document in memory is unchanged too: no banner, port still 8080.
        EXPECT_EQ(s.FindString(banner, "settings", "Banner"), ConfigRead::kMissing);
        EXPECT_TRUE(s.GetInt(port, "settings", "ServerPort"));
        EXPECT_EQ(port, 8080);

        // Nothing is stuck: the next write goes through.
        EXPECT_TRUE(s.SetInt(9090, "settings", "ServerPort"));
        // A fresh load shows that 9090 reached the disk.
        ConfigStore reloaded;
        ASSERT_TRUE(reloaded.Load(dir.string()));
        EXPECT_TRUE(reloaded.GetInt(port, "settings", "ServerPort"));
        EXPECT_EQ(port, 9090);
    }
}

TEST_F(ConfigStoreTest, FolderRemovedAfterLoadFailsTheWrite) {
    ASSERT_TRUE(store.Load(dir.string()));
    // Without the folder the temporary cannot be created, so replaceFile fails.
    fs::remove_all(dir);
    EXPECT_FALSE(store.SetInt(1, "settings", "RestrictLocal"));
    int v = 5;
    // The failed write left the document as loaded, so the member is still missing.
    EXPECT_EQ(store.FindInt(v, "settings", "RestrictLocal"), ConfigRead::kMissing);
}

TEST_F(ConfigStoreTest, RewriteKeepsModeAndOwner) {
    writeFile(file, R"({"password": "pw"})");
    // A non-default mode the rewrite must keep.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    // Ownership is carried over only when running as root, so only then is it set and checked.
    const bool asRoot = geteuid() == 0;
    if (asRoot) {
        ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0);
    }
    ASSERT_TRUE(store.Load(dir.string()));
    ASSERT_TRUE(store.SetString("new", "password"));

    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (asRoot) {
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 5678u);
    }
}

TEST_F(ConfigStoreTest, LinkedFileIsReplacedAtItsTarget) {
    const fs::path real = root / "real";
    fs::create_directories(real);
    struct Case {
        const char* name;
        fs::path linkText;
        bool targetExists;
    };
    // The relative link resolves against the link's own folder, etc/../real/cfg.json; the dangling
    // one names a file that does not exist yet.
    const Case cases[] = {
        {"relative link", fs::path("..") / "real" / "cfg.json", true},
        {"absolute link", real / "cfg.json", true},
        {"dangling link", real / "cfg.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        fs::remove(real / "cfg.json");
        // In the dangling case Load sees no file and takes the defaults, so the written target
        // holds password "".
        if (c.targetExists) writeFile(real / "cfg.json", R"({"password": "pw"})");
        fs::create_symlink(c.linkText, file);

        ConfigStore s;
        ASSERT_TRUE(s.Load(dir.string()));
        ASSERT_TRUE(s.SetInt(1, "settings", "RestrictLocal"));

        EXPECT_TRUE(fs::is_symlink(file));
        // The link itself is kept with its original text.
        EXPECT_EQ(fs::read_symlink(file), c.linkText);
        value onDisk;
        ASSERT_TRUE(json::parse(readFile(real / "cfg.json"), onDisk));
        EXPECT_EQ(json::member(json::member(onDisk, "settings"), "RestrictLocal"), 1);
        EXPECT_EQ(json::member(onDisk, "password"), c.targetExists ? "pw" : "");
        // The temporary was made in the target's folder and renamed there, leaving only cfg.json.
        EXPECT_EQ(filesIn(real), std::set<std::string>{"cfg.json"});
    }
}

TEST_F(ConfigStoreTest, SetValueReplacesNodesAndRefusesToClobberNonObjects) {
    writeFile(file,
              R"({"password": "pw", "settings": 5, "domain1": {"HBAMode": 1, "SpinupCount": 2}})");
    ASSERT_TRUE(store.Load(dir.string()));
    const std::string before = readFile(file);

    // A scalar on the way is not silently turned into an object.
    EXPECT_FALSE(store.SetInt(8080, "settings", "ServerPort"));
    // With no key this replaces the whole document, refused because an array is not an object.
    EXPECT_FALSE(store.SetValue(value::array()));  // the document stays an object
    // Neither refused write touched the file.
    EXPECT_EQ(readFile(file), before);

    // A section is replaced whole.
    ASSERT_TRUE(store.SetValue(value({{"RebuildPriority", 3}}), "domain1"));
    value d1;
    ASSERT_TRUE(store.GetValue(d1, "domain1"));
    // HBAMode and SpinupCount are gone: the node is replaced whole, not merged.
    EXPECT_EQ(d1, value({{"RebuildPriority", 3}}));

    // Deep paths are created on the way.
    ASSERT_TRUE(store.SetUInt(0xFFFFFFFFu, "a", "b", "c", "d"));
    // "a", "b" and "c" did not exist and were created on the way; the largest unsigned value comes
    // back unchanged.
    unsigned u = 0;
    ASSERT_TRUE(store.GetUInt(u, "a", "b", "c", "d"));
    EXPECT_EQ(u, 0xFFFFFFFFu);

    // What is read back is what the file holds, even for bytes that are not UTF-8.
    ASSERT_TRUE(store.SetString("ST\xff", "model"));
    std::string model;
    ASSERT_TRUE(store.GetString(model, "model"));
    // The bytes read back are those the written file holds, not the bytes passed in.
    EXPECT_EQ(model, "ST\xEF\xBF\xBD");
    ConfigStore reloaded;
    ASSERT_TRUE(reloaded.Load(dir.string()));
    value a, b;
    ASSERT_TRUE(store.GetValue(a));
    ASSERT_TRUE(reloaded.GetValue(b));
    // The in-memory document equals a fresh load of the file.
    EXPECT_EQ(a, b);

    // Replacing the whole document.
    ASSERT_TRUE(store.SetValue(value({{"password", "x"}})));
    int priority = -1;
    // Replacing the whole document dropped domain1.
    EXPECT_EQ(store.FindInt(priority, "domain1", "RebuildPriority"), ConfigRead::kMissing);
    std::string password;
    ASSERT_TRUE(store.GetString(password, "password"));
    EXPECT_EQ(password, "x");
}

TEST_F(ConfigStoreTest, TasksAreConvertedEntryByEntry) {
    // Three entries: fully typed values, values of other JSON types, and an empty object.
    writeFile(file, R"({"tasks": [
        {"domain": 1, "id": 7, "signature": "0xDEADBEEF", "memberIndex": -1, "type": 3,
         "days": 65, "startdate": 1700000000, "date": 5000000000},
        {"domain": "2", "signature": 4294967295, "type": 1.7, "date": true},
        {}
    ]})");
    ASSERT_TRUE(store.Load(dir.string()));
    std::vector<ScheduledTask> tasks;
    ASSERT_TRUE(store.GetTasks(tasks));
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].domain, 1);
    EXPECT_EQ(tasks[0].id, 7u);
    EXPECT_EQ(tasks[0].signature, 0xDEADBEEFu);
    EXPECT_EQ(tasks[0].memberIndex, -1);
    EXPECT_EQ(tasks[0].type, 3);
    EXPECT_EQ(tasks[0].days, 65u);
    EXPECT_EQ(tasks[0].startdate, 1700000000);
    EXPECT_EQ(tasks[0].date, 5000000000);  // beyond 32 bits
    // Text "2" reads 2, 1.7 truncates to 1, true reads 1, and the missing id reads 0.
    EXPECT_EQ(tasks[1].domain, 2);
    EXPECT_EQ(tasks[1].id, 0u);
    EXPECT_EQ(tasks[1].signature, 0xFFFFFFFFu);
    EXPECT_EQ(tasks[1].type, 1);
    EXPECT_EQ(tasks[1].date, 1);
    // The empty entry converts to zeros.
    EXPECT_EQ(tasks[2].domain, 0);
    EXPECT_EQ(tasks[2].date, 0);

    struct Case {
        const char* name;
        const char* text;
    };
    const Case notLists[] = {
        {"tasks is an object", R"({"tasks": {"domain": 1}})"},
        {"no tasks", R"({"password": ""})"},
    };
    for (const auto& c : notLists) {
        SCOPED_TRACE(c.name);
        writeFile(file, c.text);
        ConfigStore s;
        ASSERT_TRUE(s.Load(dir.string()));
        // Two elements in; GetTasks clears them even though it returns false.
        std::vector<ScheduledTask> out(2);
        EXPECT_FALSE(s.GetTasks(out));
        EXPECT_TRUE(out.empty());
    }
}

TEST_F(ConfigStoreTest, MailSettingsWithRecipients) {
    // Numbers given as text ("587", "0xE"), and enable given as true, false and 1.
    writeFile(file, R"({"email_notification": {
        "SMTP_Server": "mail.example.org", "SMTP_Port": "587", "Protocol": 1,
        "SMTP_User": "raid", "SMTP_Password": "p\"w", "Sender": "raid@example.org",
        "Receipients": [
            {"email": "ops@example.org", "enable": true, "mask": 12},
            {"email": "off@example.org", "enable": false, "mask": "0xE"},
            {"email": "num@example.org", "enable": 1}
        ]}})");
    ASSERT_TRUE(store.Load(dir.string()));
    MailSettings mail;
    // Five stale recipients in; they must be replaced by the file's three.
    mail.Receipients.resize(5);
    ASSERT_TRUE(store.GetMailSettings(mail));
    EXPECT_EQ(mail.SMTP_Server, "mail.example.org");
    EXPECT_EQ(mail.SMTP_Port, 587);
    EXPECT_EQ(mail.Protocol, 1);
    EXPECT_EQ(mail.SMTP_User, "raid");
    EXPECT_EQ(mail.SMTP_Password, "p\"w");
    EXPECT_EQ(mail.Sender, "raid@example.org");
    ASSERT_EQ(mail.Receipients.size(), 3u);
    EXPECT_EQ(mail.Receipients[0].email, "ops@example.org");
    EXPECT_TRUE(mail.Receipients[0].enable);
    EXPECT_EQ(mail.Receipients[0].mask, 12u);
    EXPECT_FALSE(mail.Receipients[1].enable);
    EXPECT_EQ(mail.Receipients[1].mask, 0xEu);
    // A nonzero 1 enables like true; the missing mask reads 0.
    EXPECT_TRUE(mail.Receipients[2].enable);
    EXPECT_EQ(mail.Receipients[2].mask, 0u);

    // Without a list: settings are read, nobody is mailed.
    writeFile(file, R"({"email_notification": {"SMTP_Server": "mx"}})");
    // Load re-reads the changed file into the same store.
    ASSERT_TRUE(store.Load(dir.string()));
    ASSERT_TRUE(store.GetMailSettings(mail));
    EXPECT_TRUE(mail.Receipients.empty());
    EXPECT_EQ(mail.SMTP_Server, "mx");
    EXPECT_EQ(mail.SMTP_User, "");  // a missing text is empty, never "null"
    EXPECT_EQ(mail.SMTP_Password, "");
    EXPECT_EQ(mail.Sender, "");
    EXPECT_EQ(mail.SMTP_Port, 0);

    // Not a record: nothing is touched.
    writeFile(file, R"({"email_notification": [1]})");
    ASSERT_TRUE(store.Load(dir.string()));
    // Not an object: false, and mail keeps the "mx" of the previous call.
    EXPECT_FALSE(store.GetMailSettings(mail));
    EXPECT_EQ(mail.SMTP_Server, "mx");
}

TEST_F(ConfigStoreTest, ConcurrentWritesToDifferentSectionsAllSurvive) {
    ASSERT_TRUE(store.Load(dir.string()));
    constexpr int kThreads = 8, kWrites = 40;
    std::vector<std::thread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        // Each thread writes only its own section, so its reads must see its own last value
        // whatever the others do.
        threads.emplace_back([this, t] {
            const std::string section = "domain" + std::to_string(t);
            for (int n = 0; n < kWrites; ++n) {
                EXPECT_TRUE(store.SetInt(n, section.c_str(), "n"));
                EXPECT_TRUE(store.SetValue(value({{"w", n}}), section.c_str(), "obj"));
                int read = -1;
                EXPECT_TRUE(store.GetInt(read, section.c_str(), "n"));
                EXPECT_EQ(read, n);  // nobody else writes this section
                std::vector<ScheduledTask> tasks;
                // A read running alongside the writes; with no "tasks" it returns false, so the
                // result is not checked.
                store.GetTasks(tasks);
            }
        });
    }
    for (auto& th : threads) th.join();
    // Every temporary was renamed into place.
    EXPECT_EQ(filesIn(dir), std::set<std::string>{"config.json"});

    ConfigStore reloaded;
    ASSERT_TRUE(reloaded.Load(dir.string()));
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        const std::string section = "domain" + std::to_string(t);
        int n = -1, w = -1;
        EXPECT_TRUE(reloaded.GetInt(n, section.c_str(), "n"));
        EXPECT_TRUE(reloaded.GetInt(w, section.c_str(), "obj", "w"));
        // Each section ends at 39; a read-modify-write outside the lock could rename a document
        // lacking another thread's section, which would show up here.
        EXPECT_EQ(n, kWrites - 1);
        EXPECT_EQ(w, kWrites - 1);
    }
}

}  // namespace

namespace {

// A write cut short by a kill leaves its temporary file, which holds the password; the next
// start-up removes it, and only files of that exact pattern.
TEST_F(ConfigStoreTest, LoadRemovesTemporariesLeftByAnInterruptedWrite) {
    writeFile(file, R"({"password":"new"})");
    // Six mixed letters and digits after the dot: a leftover temporary that Load must remove.
    writeFile(dir / "config.json.k1LmN0", R"({"password":"old")");
    // Six digits match the pattern as well, so this one goes too.
    writeFile(dir / "config.json.000000", "");
    // This and the next five entries each miss the pattern in one way: wrong length, a
    // non-alphanumeric, another file's name, or not a plain file.
    writeFile(dir / "config.json.tmp", "kept: not six letters");
    writeFile(dir / "config.json.abcdefg", "kept: seven");
    writeFile(dir / "config.json.ab-def", "kept: not a letter");
    writeFile(dir / "other.json.abcdef", "kept: another file's");
    fs::create_directory(dir / "config.json.Folder");
    // Named like a temporary, but lstat sees a link, not a regular file, so it is kept.
    fs::create_symlink(root / "service.log", dir / "config.json.Linked");
    ASSERT_TRUE(store.Load(dir.string()));
    EXPECT_EQ(filesIn(dir),
              (std::set<std::string>{"config.json", "config.json.tmp", "config.json.abcdefg",
                                     "config.json.ab-def", "other.json.abcdef",
                                     "config.json.Folder", "config.json.Linked"}));
    // The link was not followed, so the log it points to survives.
    EXPECT_TRUE(fs::exists(root / "service.log"));
    std::string password;
    ASSERT_TRUE(store.GetString(password, "password"));
    EXPECT_EQ(password, "new");
    // Each removal is logged with the removed file's name.
    EXPECT_NE(log().find("config.json.k1LmN0"), std::string::npos) << log();
}

}  // namespace
