/*
 * Converts password vaults and entries to and from JSON maps, and makes edited copies of them.
 * Each type's toJson and fromJson are tied together by their literal keys, so a key renamed on one
 * side alone loses that field on a round trip. copyWith copies the whole record, then overwrites
 * the fields whose optional is set, leaving the original untouched.
 */
#include "features/passwords/domain/password_models.h"

namespace vantory {

using namespace jsonfield;

Json PasswordVault::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["name"] = jsonString(name);
    map["description"] = jsonString(description);
    map["format"] = jsonString(format);
    map["storageFileName"] = jsonString(storageFileName);
    return map;
}

PasswordVault PasswordVault::fromJson(const Json& map) {
    expectMap(map, "a password vault");
    PasswordVault vault;
    vault.id = stringOr(map, "id");
    vault.name = stringOr(map, "name");
    vault.description = stringOr(map, "description");
    // The fallback repeats the member's initializer because this assignment overwrites it.
    vault.format = stringOr(map, "format", QStringLiteral("kdbx"));
    vault.storageFileName = stringOr(map, "storageFileName");
    return vault;
}

PasswordVault PasswordVault::copyWith(const PasswordVaultChanges& changes) const {
    PasswordVault next = *this;
    // An unset optional keeps the old value, while one holding an empty string clears it. The id,
    // format and storageFileName have no counterpart in the changes, so an edited vault still
    // points at the same file.
    if (changes.name) next.name = *changes.name;
    if (changes.description) next.description = *changes.description;
    return next;
}

Json PasswordEntry::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["vaultId"] = jsonString(vaultId);
    map["groupPath"] = jsonString(groupPath);
    map["title"] = jsonString(title);
    map["account"] = jsonString(account);
    map["password"] = jsonString(password);
    map["website"] = jsonString(website);
    map["notes"] = jsonString(notes);
    map["tags"] = jsonStringList(tags);
    map["favorite"] = favorite;
    map["updatedAt"] = jsonString(updatedAt);
    map["lastUsedAt"] = jsonString(lastUsedAt);
    return map;
}

PasswordEntry PasswordEntry::fromJson(const Json& map) {
    expectMap(map, "a password entry");
    PasswordEntry entry;
    entry.id = stringOr(map, "id");
    entry.vaultId = stringOr(map, "vaultId");
    entry.groupPath = stringOr(map, "groupPath");
    entry.title = stringOr(map, "title");
    entry.account = stringOr(map, "account");
    entry.password = stringOr(map, "password");
    entry.website = stringOr(map, "website");
    entry.notes = stringOr(map, "notes");
    // On a null result, tags stays the empty list it was constructed with.
    if (const Json* tags = optionalList(map, "tags")) {
        entry.tags = lenientTrimmedStringList(*tags);
    }
    entry.favorite = boolOr(map, "favorite", false);
    entry.updatedAt = stringOr(map, "updatedAt");
    entry.lastUsedAt = stringOr(map, "lastUsedAt");
    return entry;
}

PasswordEntry PasswordEntry::copyWith(const PasswordEntryChanges& changes) const {
    PasswordEntry next = *this;
    // Changing the vault leaves groupPath as it was in the old one.
    if (changes.vaultId) next.vaultId = *changes.vaultId;
    if (changes.title) next.title = *changes.title;
    if (changes.account) next.account = *changes.account;
    if (changes.password) next.password = *changes.password;
    if (changes.website) next.website = *changes.website;
    if (changes.notes) next.notes = *changes.notes;
    if (changes.tags) next.tags = *changes.tags;
    // Tests presence, not value: an optional holding false enters the branch and clears the flag.
    if (changes.favorite) next.favorite = *changes.favorite;
    // The time is not stamped here; without it in the changes, an edited entry keeps its old
    // updatedAt.
    if (changes.updatedAt) next.updatedAt = *changes.updatedAt;
    if (changes.lastUsedAt) next.lastUsedAt = *changes.lastUsedAt;
    return next;
}

}  // namespace vantory
