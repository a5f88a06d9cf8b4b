#pragma once

#include "core/support/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantory {

struct NavSpaceChanges {
    std::optional<QStringList> categoryIds;
};

// A navigator space: an ordered selection of link categories.
struct NavSpace {
    QString id;
    QString name;
    QString description;
    QStringList categoryIds;  // display order

    Json toJson() const;
    static NavSpace fromJson(const Json& map);
    NavSpace copyWith(const NavSpaceChanges& changes) const;

    friend bool operator==(const NavSpace&, const NavSpace&) = default;
};

// One link: a web address or a local path.
struct NavItem {
    QString id;
    QString title;
    QString url;
    QString description;
    bool favorite = false;
    QString lastVisit;  // empty: never opened
    QStringList tags;
    std::optional<QString> emoji;     // trimmed, never empty; shown instead of an icon
    std::optional<QString> iconPath;  // trimmed, never empty
    // Digest of the link file's bytes as the reader found them; empty when not read from disk.
    // An edit based on this item leaves a file changed since alone. Not part of the JSON form.
    QByteArray fileDigest;

    Json toJson() const;
    static NavItem fromJson(const Json& map);

    friend bool operator==(const NavItem&, const NavItem&) = default;
};

// A group of links.
struct NavCategory {
    QString id;
    QString name;
    QString description;
    QList<NavItem> items;  // display order

    Json toJson() const;
    static NavCategory fromJson(const Json& map);

    friend bool operator==(const NavCategory&, const NavCategory&) = default;
};

}  // namespace vantory
