/*
 * Value types for a catalogue of tools: a category owns its tools, and a tool owns its recent
 * runs. They are held by value, so copying a category copies what is below it. Each level converts
 * to and from JSON, and the two upper levels are updated by copying with a small struct of
 * optional changes.
 */
#pragma once

#include "core/support/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantory {

// One recorded run of a tool.
struct ITToolRunRecord {
    QString time;  // record timestamp
    QString result;
    QString detail;

    Json toJson() const;
    static ITToolRunRecord fromJson(const Json& map);

    friend bool operator==(const ITToolRunRecord&, const ITToolRunRecord&) = default;
};

// An empty optional means "leave as it is", which differs from an optional holding an empty string
// or list. A field added here has no effect until copyWith applies it.
struct ITToolItemChanges {
    std::optional<QString> lastRunAt;
    std::optional<QList<ITToolRunRecord>> recentRuns;
};

// One tool of the catalogue.
struct ITToolItem {
    QString id;
    QString title;
    QString summary;
    QString status = QStringLiteral("draft");
    bool favorite = false;
    QString platform;
    QString runMode;
    QStringList tags;
    QString templateLabel;
    QString templateText;  // "template" in the map form
    QString outputPreview;
    QString safeInputHint;
    QString lastRunAt;
    QString lastEditedAt;
    QString owner;
    QStringList notes;
    QList<ITToolRunRecord> recentRuns;  // newest first

    Json toJson() const;
    static ITToolItem fromJson(const Json& map);
    ITToolItem copyWith(const ITToolItemChanges& changes) const;

    // Compares the members one by one, down into the runs, so a new field joins the comparison by
    // itself.
    friend bool operator==(const ITToolItem&, const ITToolItem&) = default;
};

struct ITToolCategoryChanges {
    std::optional<QList<ITToolItem>> tools;
};

// A category of the catalogue.
struct ITToolCategory {
    QString id;
    QString name;
    QString description;
    QString focus;
    // Equality depends on this order too: the same tools rearranged make a different category.
    QList<ITToolItem> tools;  // display order

    Json toJson() const;
    static ITToolCategory fromJson(const Json& map);
    ITToolCategory copyWith(const ITToolCategoryChanges& changes) const;

    friend bool operator==(const ITToolCategory&, const ITToolCategory&) = default;
};

}  // namespace vantory
