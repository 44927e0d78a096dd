/*
 * Keeps the settings document in memory behind one mutex and mirrors every change to config.json.
 * Load fixes the path, clears stale temporaries and sets one of three states; every read and write
 * fails unless the state is ready. Getters build a KeyPath, copy the node out through Impl::lookup
 * under the lock, and convert the copy with the json helpers after the lock is released. Setters
 * all go through SetValue into Impl::update, which edits a copy, writes it with replaceFile, and
 * only then makes it the document.
 */
#include "config_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "annotated_mutex.h"
#include "atomic_file.h"
#include "log.h"

namespace {

// Matches the four key parameters every public call accepts.
constexpr int kMaxKeys = 4;

// The keys actually given: the first null ends the path.
struct KeyPath {
    // Only the first `count` entries are set, and only those are read.
    const char* keys[kMaxKeys];
    int count = 0;
    // Example: ("settings", "ServerPort", nullptr, nullptr) gives count 2; ("a", nullptr, "c",
    // nullptr) gives 1 and ignores "c"; all null gives 0, which names the whole document.
    KeyPath(const char* k1, const char* k2, const char* k3, const char* k4) {
        for (const char* k : {k1, k2, k3, k4}) {
            if (!k) break;
            keys[count++] = k;
        }
    }
};

// kMissing is only ENOENT at open; any other open or read error is kFailed, which makes the store
// unusable rather than falling back to defaults.
enum class ReadResult { kOk, kMissing, kFailed };

ReadResult readFile(const std::string& path, std::string& text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
    text.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // close may change errno; the read's error is saved and restored so Load can print it
            // with strerror.
            int saved = errno;
            close(fd);
            errno = saved;
            return ReadResult::kFailed;
        }
        if (n == 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return ReadResult::kOk;
}

}  // namespace

// State is kNotLoaded before the first Load, kReady after a missing or valid file, kUnusable after
// an unreadable or invalid one; every Load sets path and state anew.
struct ConfigStore::Impl {
    enum class State { kNotLoaded, kReady, kUnusable };

    Mutex lock;
    std::string path GUARDED_BY(lock);
    State state GUARDED_BY(lock) = State::kNotLoaded;
    value doc GUARDED_BY(lock);  // the document as the file holds it; valid in kReady

    // The node at the path, or null when it or a level on the way is missing.
    const value& find(const KeyPath& at) const REQUIRES(lock) {
        const value* node = &doc;
        // The result may refer into doc, so it is only used while the lock is held; lookup copies
        // it before unlocking.
        for (int i = 0; i < at.count; ++i) node = &json::member(*node, at.keys[i]);
        return *node;
    }

    // Copies the node into `out`; false when the store is unusable.
    bool lookup(value& out, const KeyPath& at) {
        // The copy is taken under the lock, so the caller converts it unlocked and a concurrent
        // update cannot change it midway.
        MutexLock guard(lock);
        if (state != State::kReady) return false;
        out = find(at);
        return true;
    }

    // The whole read-modify-write under the lock, so concurrent updates of different nodes all
    // survive. The document changes only when the file was replaced.
    bool update(const value& v, const KeyPath& keys) {
        MutexLock guard(lock);
        if (state != State::kReady) return false;
        // Edits a copy, so a refused path or a failed file write leaves doc as it was.
        value next = doc;
        value* node = &next;
        for (int i = 0; i < keys.count; ++i) {
            // A missing level reads null and becomes an empty object; e.g. SetUInt on
            // "a","b","c","d" in a document without "a" creates three nested objects.
            if (node->is_null() && node != &next) *node = value::object();
            // A scalar or array on the way, such as "settings": 5 when setting
            // settings/ServerPort, fails the write before anything is written.
            if (!node->is_object()) return false;
            node = &(*node)[keys.keys[i]];
        }
        *node = v;
        // With no key, node is next itself, so this refuses replacing the whole document by a
        // non-object and keeps the object shape Load requires.
        if (!next.is_object()) return false;

        const std::string text = json::dump(next, 4) + "\n";
        // The lock is still held while the file is written, so two updates cannot each copy the
        // same document and have the later rename drop the other's change.
        if (!replaceFile(path, text)) return false;
        // Keep what the file holds (invalid UTF-8 has been replaced in the text).
        if (!json::parse(text, doc)) doc = std::move(next);
        return true;
    }
};

ConfigStore::ConfigStore() : m_impl(std::make_unique<Impl>()) {}

ConfigStore::~ConfigStore() = default;

bool ConfigStore::Load(const std::string& configDir) {
    Impl& impl = *m_impl;
    // The lock is held throughout, so accesses see the old state or the new one; calling Load
    // again re-reads the file and can bring an unusable store back.
    MutexLock guard(impl.lock);
    impl.path = configDir + "/config.json";
    // Done before reading, on every Load, because a leftover temporary may hold the password.
    removeStaleTemporaries(impl.path);
    std::string text;
    switch (readFile(impl.path, text)) {
        case ReadResult::kMissing:
            logPrint(kLogWarning, "fail to load config file - using default settings");
            // Defaults live only in memory; the file is created by the first successful write.
            impl.doc = {{"password", ""}};
            impl.state = Impl::State::kReady;
            return true;
        case ReadResult::kFailed:
            logPrint(kLogError,
                     "config file %s cannot be read (%s) - settings and login are unavailable "
                     "until it is repaired or removed",
                     impl.path.c_str(), strerror(errno));
            // The file is left as it is, since update refuses every write outside kReady;
            // returning true lets the service start anyway.
            impl.state = Impl::State::kUnusable;
            return true;
        case ReadResult::kOk:
            break;
    }
    value doc;
    // An empty file, a syntax error and a top-level array all end here.
    if (!json::parse(text, doc) || !doc.is_object()) {
        logPrint(kLogError,
                 "config file %s is not a valid JSON object - settings and login are "
                 "unavailable until it is repaired or removed",
                 impl.path.c_str());
        impl.state = Impl::State::kUnusable;
        return true;
    }
    impl.doc = std::move(doc);
    impl.state = Impl::State::kReady;
    return true;
}

std::string ConfigStore::Path() const {
    MutexLock guard(m_impl->lock);
    return m_impl->path;
}

bool ConfigStore::GetInt(int& out, const char* key1, const char* key2, const char* key3,
                         const char* key4) {
    value node;
    if (!m_impl->lookup(node, KeyPath(key1, key2, key3, key4))) return false;
    // A missing member still converts (to 0), so false comes only from a store that is not ready,
    // including before Load.
    out = json::toInt(node);
    return true;
}

bool ConfigStore::GetUInt(unsigned& out, const char* key1, const char* key2, const char* key3,
                          const char* key4) {
    value node;
    if (!m_impl->lookup(node, KeyPath(key1, key2, key3, key4))) return false;
    out = json::toUInt(node);
    return true;
}

bool ConfigStore::GetString(std::string& out, const char* key1, const char* key2, const char* key3,
                            const char* key4) {
    value node;
    if (!m_impl->lookup(node, KeyPath(key1, key2, key3, key4))) return false;
    out = json::toText(node);
    return true;
}

ConfigRead ConfigStore::FindInt(int& out, const char* key1, const char* key2, const char* key3,
                                const char* key4) {
    value node;
    if (!m_impl->lookup(node, KeyPath(key1, key2, key3, key4))) return ConfigRead::kUnreadable;
    // A stored null counts as missing, like an absent member; a stored 0 is kFound.
    if (node.is_null()) return ConfigRead::kMissing;
    out = json::toInt(node);
    return ConfigRead::kFound;
}

ConfigRead ConfigStore::FindString(std::string& out, const char* key1, const char* key2,
                                   const char* key3, const char* key4) {
    value node;
    if (!m_impl->lookup(node, KeyPath(key1, key2, key3, key4))) return ConfigRead::kUnreadable;
    if (node.is_null()) return ConfigRead::kMissing;
    out = json::toText(node);
    return ConfigRead::kFound;
}

bool ConfigStore::GetValue(value& out, const char* key1, const char* key2, const char* key3,
                           const char* key4) {
    // An exception from the lookup or the copy reads as a failed read instead of escaping to the
    // caller.
    try {
        return m_impl->lookup(out, KeyPath(key1, key2, key3, key4));
    } catch (...) {
        return false;
    }
}

bool ConfigStore::SetInt(int v, const char* key1, const char* key2, const char* key3,
                         const char* key4) {
    // Every typed setter wraps its argument in a value and goes through SetValue.
    return SetValue(value(v), key1, key2, key3, key4);
}

bool ConfigStore::SetUInt(unsigned v, const char* key1, const char* key2, const char* key3,
                          const char* key4) {
    return SetValue(value(v), key1, key2, key3, key4);
}

bool ConfigStore::SetString(const std::string& v, const char* key1, const char* key2,
                            const char* key3, const char* key4) {
    return SetValue(value(v), key1, key2, key3, key4);
}

bool ConfigStore::SetValue(const value& v, const char* key1, const char* key2, const char* key3,
                           const char* key4) {
    try {
        // Any exception thrown while updating becomes false.
        return m_impl->update(v, KeyPath(key1, key2, key3, key4));
    } catch (...) {
        return false;
    }
}

bool ConfigStore::GetTasks(std::vector<ScheduledTask>& out) {
    // Cleared before the lookup, so `out` is empty on every false return as well.
    out.clear();
    value tasks;
    if (!m_impl->lookup(tasks, KeyPath("tasks", nullptr, nullptr, nullptr))) return false;
    // A missing "tasks" reads null and fails here just as an object does.
    if (!tasks.is_array()) return false;
    for (const value& t : tasks) {
        ScheduledTask task;
        // Each member converts on its own; a missing one gives 0, and text such as "0xDEADBEEF"
        // converts as a number, as the tests expect.
        task.domain = json::toInt(json::member(t, "domain"));
        task.id = json::toUInt(json::member(t, "id"));
        task.signature = json::toUInt(json::member(t, "signature"));
        task.memberIndex = json::toInt(json::member(t, "memberIndex"));
        task.type = json::toInt(json::member(t, "type"));
        task.days = json::toUInt(json::member(t, "days"));
        task.startdate = json::toInt64(json::member(t, "startdate"));
        task.date = json::toInt64(json::member(t, "date"));
        out.push_back(task);
    }
    return true;
}

bool ConfigStore::GetMailSettings(MailSettings& out) {
    value mail;
    if (!m_impl->lookup(mail, KeyPath("email_notification", nullptr, nullptr, nullptr)))
        return false;
    // Checked before `out` is touched, so a failed call leaves it as it was.
    if (!mail.is_object()) return false;
    // Cleared so recipients from an earlier call do not carry over.
    out.Receipients.clear();
    const value& list = json::member(mail, "Receipients");
    // A missing or non-array list gives no recipient, while the other members are still read.
    if (list.is_array()) {
        for (const value& r : list) {
            MailRecipient recipient;
            // toTextOrEmpty makes a missing text read "" rather than "null".
            recipient.email = json::toTextOrEmpty(json::member(r, "email"));
            // Any nonzero number or true enables the recipient.
            recipient.enable = json::toInt64(json::member(r, "enable")) != 0;
            recipient.mask = json::toUInt(json::member(r, "mask"));
            out.Receipients.push_back(std::move(recipient));
        }
    }
    out.SMTP_Server = json::toTextOrEmpty(json::member(mail, "SMTP_Server"));
    out.SMTP_Port = json::toInt(json::member(mail, "SMTP_Port"));
    out.Protocol = json::toInt(json::member(mail, "Protocol"));
    out.SMTP_User = json::toTextOrEmpty(json::member(mail, "SMTP_User"));
    out.SMTP_Password = json::toTextOrEmpty(json::member(mail, "SMTP_Password"));
    out.Sender = json::toTextOrEmpty(json::member(mail, "Sender"));
    return true;
}
