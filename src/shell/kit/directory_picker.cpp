/*
 * Asks the host's picker channel for folders and files and turns its replies into path outcomes.
 * The picking functions all funnel into pickSelectionOnMacOS, while re-opening a bookmark makes
 * its own channel call; both pass a returned value through decodeAnswer, which checks its shape
 * and normalizes the path. Three results stay distinct on the way: a path, success without a path,
 * and a failure. The channel call is asynchronous, so the reply handlers keep copies of what they
 * need, and an empty callback is allowed.
 */
#include "shell/kit/directory_picker.h"

#include "core/support/json.h"

#include <QMetaObject>

namespace vantory {

namespace {

const QString kChannel = QString::fromLatin1(kDirectoryPickerChannel);

// A text entry of a map answer; absent (missing or null) gives none, another kind is an error.
std::optional<QString> optionalTextEntry(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (isChannelNull(value)) {
        return std::nullopt;
    }
    if (!isChannelText(value)) {
        throw JsonTypeError("picker answer: \"" + key.toStdString() + "\" is not a text");
    }
    return value.toString();
}

// Runs `fn` on a later turn, unless `context` is gone by then.
void later(QObject* context, std::function<void()> fn) {
    // Without a context the registry stands in as the receiver, so the call still runs. With one,
    // Qt drops the queued call when the context is destroyed first.
    QObject* target = context ? context : &ChannelRegistry::instance();
    // Queued even on the same thread, so `fn` cannot run before the caller has returned.
    QMetaObject::invokeMethod(target, std::move(fn), Qt::QueuedConnection);
}

// Turns a type error in the answer into a failed outcome, so that it does not escape into the
// channel's reply handling. A path the normalizer refuses is no failure: it gives success(none).
PickedPathOutcome decodeAnswer(const QString& method, const QVariant& answer, const PathNormalizer& normalizer) {
    try {
        return PickedPathOutcome::success(pickedPathFromPlatformResult(answer, normalizer));
    } catch (const JsonTypeError& e) {
        return PickedPathOutcome::failed(ChannelFailure::badAnswer(kChannel, method, QString::fromUtf8(e.what())));
    }
}

}  // namespace

// Only the ends are trimmed: "  /a b " gives "/a b", and "   " gives none, the same as no text at
// all.
std::optional<QString> normalizeSelectedDirectoryPath(const std::optional<QString>& text) {
    if (!text) {
        return std::nullopt;
    }
    const QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

std::optional<QString> normalizeSelectedFilePath(const std::optional<QString>& text) {
    return normalizeSelectedDirectoryPath(text);
}

// A plain text counts as the path alone. A number or a list gives none, like a cancelled picker,
// whereas a map with a wrongly typed entry throws.
std::optional<PickedFileSystemPath> pickedPathFromPlatformResult(const QVariant& answer, const PathNormalizer& normalizer) {
    if (isChannelNull(answer)) {
        return std::nullopt;
    }
    if (isChannelText(answer)) {
        const std::optional<QString> path = normalizer(answer.toString());
        if (!path) {
            return std::nullopt;
        }
        return PickedFileSystemPath{*path, std::nullopt};
    }
    if (!isChannelMap(answer)) {
        return std::nullopt;
    }
    const QVariantMap map = answer.toMap();
    // The path is settled first: without a usable one the map gives none and its bookmark is not
    // read.
    const std::optional<QString> path = normalizer(optionalTextEntry(map, QStringLiteral("path")));
    if (!path) {
        return std::nullopt;
    }
    std::optional<QString> bookmark = optionalTextEntry(map, QStringLiteral("bookmarkBase64"));
    // A blank bookmark becomes none, which keeps the field's rule of never being empty. For
    // example, path " /a " with bookmark "  " gives "/a" and no bookmark.
    if (bookmark) {
        *bookmark = bookmark->trimmed();
        if (bookmark->isEmpty()) {
            bookmark.reset();
        }
    }
    return PickedFileSystemPath{*path, bookmark};
}

void pickSelectionOnMacOS(const std::optional<QString>& initialDirectory, const QString& method,
                          const PathNormalizer& normalizer, const QString& prompt, QObject* context,
                          PickedPathCallback done) {
    QVariantMap arguments;
    // The key is sent in either case; an invalid QVariant stands for no starting folder.
    arguments.insert(QStringLiteral("initialDirectory"), initialDirectory ? QVariant(*initialDirectory) : QVariant());
    arguments.insert(QStringLiteral("prompt"), prompt);
    ChannelRegistry::instance().app().invokeMethod(
        kChannel, method, arguments, context, [method, normalizer, done](const MethodReply& reply) {
            if (!done) {
                return;
            }
            // Any reply without a value fails the outcome here, host errors included;
            // activateMacOSDirectoryBookmark treats those more mildly.
            if (!reply.isValue()) {
                done(PickedPathOutcome::failed(ChannelFailure::fromReply(kChannel, method, reply)));
                return;
            }
            done(decodeAnswer(method, reply.value(), normalizer));
        });
}

void pickDirectorySelection(const std::optional<QString>& initialDirectory, QObject* context, PickedPathCallback done) {
    pickSelectionOnMacOS(initialDirectory, QStringLiteral("pickDirectory"), normalizeSelectedDirectoryPath,
                         QStringLiteral("选择文件夹"), context, std::move(done));
}

void pickFileSelection(const QString& prompt, const std::optional<QString>& initialDirectory, QObject* context,
                       PickedPathCallback done) {
    pickSelectionOnMacOS(initialDirectory, QStringLiteral("pickFile"), normalizeSelectedFilePath, prompt, context,
                         std::move(done));
}

void pickFilePath(const std::optional<QString>& initialDirectory, QObject* context,
                  std::function<void(const ChannelOutcome<std::optional<QString>>&)> done) {
    using PathOutcome = ChannelOutcome<std::optional<QString>>;
    // Passes a failure on unchanged and reduces a success to its path. A cancelled picker stays
    // success(none), so callers can still tell it from a failure.
    pickFileSelection(QStringLiteral("选择本地应用"), initialDirectory, context, [done](const PickedPathOutcome& picked) {
        if (!done) {
            return;
        }
        if (!picked.isOk()) {
            done(PathOutcome::failed(picked.failure()));
            return;
        }
        done(PathOutcome::success(picked.value() ? std::optional<QString>(picked.value()->path) : std::nullopt));
    });
}

void activateMacOSDirectoryBookmark(const QString& bookmark, QObject* context, PickedPathCallback done) {
    const QString trimmed = bookmark.trimmed();
    if (trimmed.isEmpty()) {
        if (done) {
            // Goes through the event loop although the answer is known, so that `done` does not
            // run inside this call, just as with a real reply.
            later(context, [done]() { done(PickedPathOutcome::success(std::nullopt)); });
        }
        return;
    }
    const QString method = QStringLiteral("activateDirectoryBookmark");
    QVariantMap arguments;
    arguments.insert(QStringLiteral("bookmarkBase64"), trimmed);
    ChannelRegistry::instance().app().invokeMethod(kChannel, method, arguments, context, [method, done](const MethodReply& reply) {
        if (!done) {
            return;
        }
        if (reply.isError()) {
            // The host could not resolve or open the folder: start-up goes on without restored access.
            done(PickedPathOutcome::success(std::nullopt));
            return;
        }
        if (reply.isNotImplemented()) {
            done(PickedPathOutcome::failed(ChannelFailure::fromReply(kChannel, method, reply)));
            return;
        }
        // The value is read by the same rules as a picker's answer, so a wrongly typed entry is a
        // failure here, while a host error gives none.
        done(decodeAnswer(method, reply.value(), normalizeSelectedDirectoryPath));
    });
}

}  // namespace vantory
