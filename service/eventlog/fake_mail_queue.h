/*
 * Stands in for the event store in mail-round tests. Rows live in a vector in insertion order with
 * rowids 1, 2, 3 and so on. ReadPendingMail returns up to limit rows whose code is below 100 and
 * whose mailsent is below 10, or fails while failRead is set. SetMailSent changes one row, and Add
 * records events in added rather than rows, so they never become pending.
 */
#pragma once

#include <algorithm>
#include <vector>

#include "mail_round.h"

// Test-only: an event store in memory for mail-round tests: rows in insertion order, rowids from 1.
class FakeMailQueue : public MailQueue {
public:
    struct Row {
        int64_t rowid;
        EventLogEntry entry;
        int mailsent;
    };

    int64_t Insert(int64_t time, int type, int code, std::string devname, std::string data = "") {
        EventLogEntry e(type, code, std::move(devname), std::move(data));
        e.time = time;
        rows.push_back({static_cast<int64_t>(rows.size()) + 1, e, 0});
        return rows.back().rowid;
    }

    bool ReadPendingMail(int limit, std::vector<PendingMail>& out) override {
        out.clear();
        if (failRead) return false;
        for (const auto& r : rows)
            if (static_cast<int>(out.size()) < limit && r.entry.code < 100 && r.mailsent < 10)
                out.push_back({r.rowid, r.entry, r.mailsent});
        return true;
    }
    bool SetMailSent(int64_t rowid, int value) override {
        for (auto& r : rows)
            if (r.rowid == rowid) {
                r.mailsent = value;
                return true;
            }
        return false;
    }
    bool Add(const EventLogEntry& entry) override {
        added.push_back(entry);
        return true;
    }

    int MailSent(int64_t rowid) const {
        const auto it =
            std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.rowid == rowid; });
        // Returns -1 for a rowid that no row has.
        return it == rows.end() ? -1 : it->mailsent;
    }

    std::vector<Row> rows;
    std::vector<EventLogEntry> added;  // events the round appended
    bool failRead = false;
};
